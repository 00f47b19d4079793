# corvane_add_test(NAME SOURCES... [LIBRARIES ...] [GRAPHICS] [NAMED_OBJECTS]
#                   [SYSTEM_INPUT] [CHROMIUM] [OWN_MANIFEST] [TIMEOUT SECONDS])
# Builds a GoogleTest program and registers each of its tests with CTest.
# Each test may take 120 seconds, or as many as TIMEOUT gives it.
# GRAPHICS marks tests that create a Direct3D device and so need the display
# that the test command provides. NAMED_OBJECTS marks tests that use the
# system's named kernel objects (the shared block, the stop event) or the
# screenshots folder, which all processes of the Wine prefix share: such
# tests never run at the same time.
# SYSTEM_INPUT marks tests that install low-level input hooks or inject input,
# which every process of the prefix sees: they too never run at the same time.
# CHROMIUM marks tests that start headless Chromium (through the CEF
# stand-in): one at a time, as several Chromiums at once starve the machine.
# A test may need several of these; it then waits for each.
# Every program gets the test programs' application manifest, unless
# OWN_MANIFEST says that it links one of its own.
function(corvane_add_test name)
  cmake_parse_arguments(ARG "GRAPHICS;NAMED_OBJECTS;SYSTEM_INPUT;CHROMIUM;OWN_MANIFEST" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE corvane_options GTest::gmock ${ARG_LIBRARIES})
  if(NOT ARG_OWN_MANIFEST)
    target_link_libraries(${name} PRIVATE corvane_test_manifest)
  endif()
  set(labels unit)
  if(ARG_GRAPHICS)
    set(labels graphics)
  endif()
  set(locks)
  foreach(resource NAMED_OBJECTS SYSTEM_INPUT CHROMIUM)
    if(ARG_${resource})
      string(TOLOWER "corvane_${resource}" lock)
      list(APPEND locks ${lock})
    endif()
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${name}>"
    TEST_LIST ${name}_TESTS
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
  if(locks)
    # Test discovery would split a list of locks into separate words, so
    # the locks are set on the discovered tests afterwards.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
    file(WRITE "${script}"
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${locks}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
