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

# zlib for the Windows target, from Debian's libz-mingw-w64-dev.
set(CORVANE_MINGW_ZLIB "/usr/x86_64-w64-mingw32/lib/libz.a")
if(NOT EXISTS "${CORVANE_MINGW_ZLIB}")
  message(FATAL_ERROR "${CORVANE_MINGW_ZLIB} is missing; run scripts/setup.sh")
endif()
add_library(zlib_mingw INTERFACE)
target_link_libraries(zlib_mingw INTERFACE "${CORVANE_MINGW_ZLIB}")
