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

# A program linked against a DLL of the API, as the SDK's, cannot start
# unless the DLL lies beside it. The copy is made at every build, not only
# when the program is linked again, so a changed DLL never leaves an old copy
# behind. The stand-in is linked in statically and needs none.
function(corvane_place_openvr_runtime target)
  get_target_property(type openvr_api TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    add_custom_target(${target}_openvr_runtime
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different
        "$<TARGET_FILE:openvr_api>" "$<TARGET_FILE_DIR:${target}>"
      VERBATIM)
    add_dependencies(${target} ${target}_openvr_runtime)
  endif()
endfunction()
