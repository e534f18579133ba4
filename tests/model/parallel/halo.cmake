# Halo exchanges of grids and channel nodes, size checks and the start-up stop
# for blocks too narrow for their halo. Six and nine processes give blocks with
# four neighbours and three process rows.
tavren_add_mpi_gtest(test_halo
  SOURCES ${TEST_DIR}/test_halo.cpp
  LIBS parallel
  NPROCS 1 2 3 4 6 9)
