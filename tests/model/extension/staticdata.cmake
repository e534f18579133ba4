# The static-data files from node arrays (the real run: tests/e2e/static_data.cmake).
tavren_add_gtest(test_staticdata
  SOURCES ${TEST_DIR}/test_staticdata.cpp
  LIBS extension)
