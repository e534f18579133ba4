# The channel point, grid channel and lake output files at every process
# count; headers compared with the goldens of tests/fixtures/output/channel.
tavren_add_mpi_gtest(test_output_channel
  SOURCES ${TEST_DIR}/test_output_channel.cpp
  LIBS io
  NPROCS 1 2 3 4)
target_compile_definitions(test_output_channel PRIVATE
  OUTPUT_GOLDEN_DIR="${TAVREN_FIXTURES}/output/channel")
