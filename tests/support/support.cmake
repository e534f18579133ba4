tavren_add_gtest(test_support
  SOURCES ${TEST_DIR}/test_array.cpp ${TEST_DIR}/test_messages.cpp
  LIBS support)
