# The OpenVR API: the SDK in CORVANE_OPENVR_SDK_DIR when given, otherwise the
# project's stand-in, which also brings the test control of its runtime.
set(CORVANE_OPENVR_SDK_DIR "" CACHE PATH "OpenVR SDK folder to use instead of the stand-in")

if(CORVANE_OPENVR_SDK_DIR)
  add_library(openvr_api SHARED IMPORTED GLOBAL)
  set_target_properties(openvr_api PROPERTIES
    IMPORTED_IMPLIB "${CORVANE_OPENVR_SDK_DIR}/lib/win64/openvr_api.lib"
    IMPORTED_LOCATION "${CORVANE_OPENVR_SDK_DIR}/bin/win64/openvr_api.dll"
    INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_OPENVR_SDK_DIR}/headers")
else()
  add_subdirectory(standins/openvr)
endif()
