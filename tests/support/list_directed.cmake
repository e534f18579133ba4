tavren_add_gtest(test_list_directed
  SOURCES ${TEST_DIR}/test_list_directed.cpp
  LIBS support)
