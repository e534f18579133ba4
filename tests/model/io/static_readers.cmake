# The static grid readers (1-D getters, land-grid static file, routing-grid
# fields and network dimensions) at 1, 2 and 4 processes (3 would leave a block too narrow for its halo).
tavren_add_mpi_gtest(test_static_readers
  SOURCES ${TEST_DIR}/test_static_readers.cpp
  LIBS io
  NPROCS 1 2 4
  CDL io/geo_static.cdl io/monthly.cdl io/vectors.cdl io/routing_network.cdl
      io/routing_factors.cdl io/routing_small.cdl io/links.cdl
  FILES io/links.txt io/links_empty.txt io/links_header.txt)
