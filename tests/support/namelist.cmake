tavren_add_gtest(test_namelist
  SOURCES ${TEST_DIR}/test_namelist.cpp
  LIBS support)
