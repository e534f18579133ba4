tavren_add_gtest(test_module_date_utils_rt
  SOURCES ${TEST_DIR}/test_module_date_utils_rt.cpp
  LIBS config)
