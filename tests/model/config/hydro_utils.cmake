# Neighbour distances and cell areas of both grids, basin and node areas, at
# 1, 2, 3 and 4 processes (the blocks and their halos fall differently at each).
tavren_add_mpi_gtest(test_hydro_utils
  SOURCES ${TEST_DIR}/test_hydro_utils.cpp
  LIBS config
  NPROCS 1 2 3 4
  CDL geometry/coords.cdl)
