# The diagnostic dumps on one process (the gathered dump: test_extension_calls).
tavren_add_gtest(test_dumps
  SOURCES ${TEST_DIR}/test_dumps.cpp
  LIBS extension)
