# Steepest neighbours of terrain fields, local time and solar adjustment
# (the gather/compute/scatter and the date broadcast at 1, 2 and 4 processes).
tavren_add_mpi_gtest(test_terrain
  SOURCES ${TEST_DIR}/test_terrain.cpp
  LIBS routing
  NPROCS 1 2 4)
