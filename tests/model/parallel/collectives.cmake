# Broadcasts, reductions and whole-field restart records of module_mpp_land.
tavren_add_mpi_gtest(test_mpp_land_collectives
  SOURCES ${TEST_DIR}/test_collectives.cpp
  LIBS parallel
  NPROCS 1 2 3 4)
tavren_add_mpi_gtest(test_mpp_land_restart_records
  SOURCES ${TEST_DIR}/test_restart_records.cpp
  LIBS parallel
  NPROCS 1 2 3 4)
