# The tools' common start-up: a signal that ends a tool removes its open
# temporaries first, and a write beyond the file-size limit fails instead of
# killing it (test_tool_start, in-process); real tools under ulimit -f 0
# stop with their writer's message and leave their files as they were
# (cmake/expect_tool_file_limit.cmake).
tavren_add_gtest(test_tool_start
  SOURCES ${TEST_DIR}/test_tool_start.cpp
  LIBS tools_common)
find_program(TAVREN_SH sh)
if(TAVREN_SH)
  add_test(NAME tools_file_limit_stops_cleanly
    COMMAND ${CMAKE_COMMAND} -DSH=${TAVREN_SH} -DNCGEN=${NCGEN_EXECUTABLE}
      -DFIXTURES=${TAVREN_FIXTURES}/tools -DDIR=${CMAKE_CURRENT_BINARY_DIR}/tools_file_limit
      -DSEAMASK=$<TARGET_FILE:seamask> -DGRIDKML=$<TARGET_FILE:gridkml>
      -DPONDGEN=$<TARGET_FILE:pondgen> -DPARAVG=$<TARGET_FILE:paravg>
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_tool_file_limit.cmake)
  set_tests_properties(tools_file_limit_stops_cleanly PROPERTIES LABELS "unit")
endif()
