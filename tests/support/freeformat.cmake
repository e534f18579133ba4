tavren_add_gtest(test_freeformat
  SOURCES ${TEST_DIR}/test_freeformat.cpp
  LIBS support)
