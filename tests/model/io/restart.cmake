# Restart files, netCDF and per-process binary, at every process count: each
# count must write the same file and read back every value bit for bit.
tavren_add_mpi_gtest(test_restart
  SOURCES ${TEST_DIR}/test_restart.cpp
  LIBS io
  NPROCS 1 2 3 4)
target_compile_definitions(test_restart PRIVATE
  RESTART_GOLDEN_DIR="${TAVREN_FIXTURES}/output/restart")
