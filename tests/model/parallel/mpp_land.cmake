tavren_add_mpi_gtest(test_mpp_land
  SOURCES ${TEST_DIR}/test_mpp_land.cpp
  LIBS parallel
  NPROCS 1 2 3 4)
# The land-cell to routing-cell index of the disaggregation and aggregation.
tavren_add_gtest(test_land_routing_index
  SOURCES ${TEST_DIR}/test_land_routing_index.cpp
  LIBS parallel)
