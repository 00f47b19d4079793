# Lays out an OpenVR SDK folder from the stand-in's DLL, its import library
# and its headers, as the SDK ships them; builds the program of
# openvr_sdk_program against it with the project's toolchain, and runs the
# program under Wine from its build folder, as a user starts the host.
# Run with cmake -P and these -D variables: CORVANE_SOURCE_DIR, WORK_DIR,
# TOOLCHAIN_FILE, GENERATOR, MAKE_PROGRAM, HEADERS_DIR, IMPORT_LIBRARY,
# RUNTIME_DLL, WINE_RUN, WINE_PREFIX.
cmake_minimum_required(VERSION 3.25)

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${step} failed: ${result}")
  endif()
endfunction()

# Nothing of an earlier run may stand in for what this build places.
file(REMOVE_RECURSE "${WORK_DIR}")
set(sdk "${WORK_DIR}/sdk")
file(COPY "${HEADERS_DIR}/" DESTINATION "${sdk}/headers")
file(MAKE_DIRECTORY "${sdk}/lib/win64" "${sdk}/bin/win64")
file(COPY_FILE "${IMPORT_LIBRARY}" "${sdk}/lib/win64/openvr_api.lib")
file(COPY_FILE "${RUNTIME_DLL}" "${sdk}/bin/win64/openvr_api.dll")

set(build "${WORK_DIR}/build")
run("Configuring against the SDK"
  "${CMAKE_COMMAND}" -S "${CORVANE_SOURCE_DIR}/src/exe/tests/openvr_sdk_program" -B "${build}"
  -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
  "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}"
  "-DCORVANE_SOURCE_DIR=${CORVANE_SOURCE_DIR}"
  "-DCORVANE_OPENVR_SDK_DIR=${sdk}")
run("Building against the SDK" "${CMAKE_COMMAND}" --build "${build}")

execute_process(
  COMMAND "${WINE_RUN}" "${WINE_PREFIX}" "${build}/openvr_sdk_program.exe"
  WORKING_DIRECTORY "${build}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB beside RELATIVE "${build}" "${build}/*.exe" "${build}/*.dll")
  message(FATAL_ERROR
    "The program built against the SDK ended with ${result} when started from "
    "its build folder, which holds: ${beside}")
endif()
