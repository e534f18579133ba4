# Routing set-up of a domain: slopes, retention depths and steepest-descent
# targets at 1 to 4 processes.
tavren_add_mpi_gtest(test_routing_slopes
  SOURCES ${TEST_DIR}/test_routing_slopes.cpp
  LIBS routing
  NPROCS 1 2 3 4)
