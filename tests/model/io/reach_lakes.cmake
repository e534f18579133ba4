# The reach table reader, the lake tables and the lake-to-reach mapping, at
# every process count (blocks of the reach list fall differently at each).
tavren_add_mpi_gtest(test_reach_lakes
  SOURCES ${TEST_DIR}/test_reach_lakes.cpp
  LIBS io
  NPROCS 1 2 3 4
  CDL reach/reach_table.cdl reach/reach_table_bare.cdl reach/lake_network.cdl
      reach/lake_params.cdl
  FILES reach/reach_table.nc.txt)
