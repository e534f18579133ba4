# The extension lake output writer on one process.
tavren_add_gtest(test_lake_output
  SOURCES ${TEST_DIR}/test_lake_output.cpp
  LIBS extension)
