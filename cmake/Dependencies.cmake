# Debian's header-only packages, made visible to the cross compiler one
# folder at a time so that no host headers leak into the Windows build.
set(CORVANE_SYSDEPS "${CMAKE_BINARY_DIR}/sysdeps/include")
file(MAKE_DIRECTORY "${CORVANE_SYSDEPS}")
foreach(dir fmt openxr)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing; run scripts/setup.sh")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${CORVANE_SYSDEPS}/${dir}" SYMBOLIC)
endforeach()

add_library(fmt_headers INTERFACE)
target_include_directories(fmt_headers SYSTEM INTERFACE "${CORVANE_SYSDEPS}")
target_compile_definitions(fmt_headers INTERFACE FMT_HEADER_ONLY)

add_library(openxr_headers INTERFACE)
target_include_directories(openxr_headers SYSTEM INTERFACE "${CORVANE_SYSDEPS}")
target_compile_definitions(openxr_headers INTERFACE XR_USE_PLATFORM_WIN32 XR_USE_GRAPHICS_API_D3D11)

# GoogleTest from Debian's sources, built with the cross toolchain.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
