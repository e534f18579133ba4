tavren_add_gtest(test_fixed_width
  SOURCES ${TEST_DIR}/test_fixed_width.cpp
  LIBS support)
