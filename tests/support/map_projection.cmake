tavren_add_gtest(test_map_projection
  SOURCES ${TEST_DIR}/test_map_projection.cpp
  LIBS support)
