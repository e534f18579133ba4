tavren_add_mpi_gtest(test_mpp_land
  SOURCES ${TEST_DIR}/test_mpp_land.cpp
  LIBS parallel
  NPROCS 1 2 3 4)
