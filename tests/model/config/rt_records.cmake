tavren_add_gtest(test_rt_records
  SOURCES ${TEST_DIR}/test_rt_records.cpp
  LIBS config)
