# corvane_add_test(NAME SOURCES... [LIBRARIES ...] [GRAPHICS] [NAMED_OBJECTS])
# Builds a GoogleTest program and registers each of its tests with CTest.
# GRAPHICS marks tests that create a Direct3D device and so need the display
# that the test command provides. NAMED_OBJECTS marks tests that use the
# system's named kernel objects (the shared block, the stop event), which all
# processes of the Wine prefix share: such tests never run at the same time.
function(corvane_add_test name)
  cmake_parse_arguments(ARG "GRAPHICS;NAMED_OBJECTS" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE corvane_options GTest::gmock ${ARG_LIBRARIES})
  set(labels unit)
  if(ARG_GRAPHICS)
    set(labels graphics)
  endif()
  set(properties LABELS "${labels}" TIMEOUT 120)
  if(ARG_NAMED_OBJECTS)
    list(APPEND properties RESOURCE_LOCK corvane_named_objects)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${name}>"
    PROPERTIES ${properties})
endfunction()
