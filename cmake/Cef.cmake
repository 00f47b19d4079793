# The Chromium Embedded Framework: the binary distribution in CORVANE_CEF_DIR
# when given, otherwise the project's stand-in. Both give the target `cef`.
set(CORVANE_CEF_DIR "" CACHE PATH "CEF binary distribution to use instead of the stand-in")

add_library(cef INTERFACE)
if(CORVANE_CEF_DIR)
  set(CEF_ROOT "${CORVANE_CEF_DIR}")
  list(APPEND CMAKE_MODULE_PATH "${CEF_ROOT}/cmake")
  find_package(CEF REQUIRED)
  add_subdirectory("${CEF_LIBCEF_DLL_WRAPPER_PATH}" libcef_dll_wrapper)
  target_include_directories(cef SYSTEM INTERFACE "${CEF_ROOT}")
  target_link_libraries(cef INTERFACE
    libcef_dll_wrapper
    "${CEF_ROOT}/$<IF:$<CONFIG:Debug>,Debug,Release>/libcef.lib"
    "${CEF_ROOT}/$<IF:$<CONFIG:Debug>,Debug,Release>/cef_sandbox.lib"
    ${CEF_STANDARD_LIBS} ${CEF_SANDBOX_STANDARD_LIBS})
else()
  add_subdirectory(standins/cef)
  target_link_libraries(cef INTERFACE cef_standin)
endif()
