tavren_add_gtest(test_support
  SOURCES ${TEST_DIR}/test_array.cpp ${TEST_DIR}/test_messages.cpp ${TEST_DIR}/test_float_lanes.cpp
  LIBS support)
