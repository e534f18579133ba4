# The tools' fatal stop: " Stoped du to " and the message without its
# trailing blanks, stop code 999 (231 in the shell).
add_executable(tools_common_stop_probe ${TEST_DIR}/tool_stop_probe.cpp)
target_link_libraries(tools_common_stop_probe PRIVATE tools_common)
add_test(NAME tools_common_stop
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:tools_common_stop_probe> "-DARGS=x  "
          "-DEXPECT_STATUS=231" "-DEXPECT_OUT=^ Stoped du to x\n$"
          -P ${PROJECT_SOURCE_DIR}/cmake/expect_tool_output.cmake)
set_tests_properties(tools_common_stop PROPERTIES LABELS "unit")
