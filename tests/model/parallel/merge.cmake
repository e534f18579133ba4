tavren_add_mpi_gtest(test_merge
  SOURCES ${TEST_DIR}/test_merge.cpp
  LIBS parallel
  NPROCS 1 2 3 4)
