# The station-layout channel writer on one process (the gathers in a real
# run: tests/e2e/channel_stations.cmake).
tavren_add_gtest(test_output_chrt
  SOURCES ${TEST_DIR}/test_output_chrt.cpp
  LIBS extension)
