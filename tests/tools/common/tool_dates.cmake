# The tools' date routines against the main program's.
tavren_add_gtest(test_tool_dates
  SOURCES ${TEST_DIR}/test_tool_dates.cpp
  LIBS tools_common config)
