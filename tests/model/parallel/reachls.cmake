# Reach-list distribution, accumulation and lookups (module_mpp_ReachLS) and the
# groundwater-bucket exchanges (module_mpp_GWBUCKET). Five processes give the
# case of fewer reaches than processes, with empty blocks at both ends.
tavren_add_mpi_gtest(test_reachls
  SOURCES ${TEST_DIR}/test_reachls.cpp
  LIBS parallel
  NPROCS 1 2 3 4 5)
tavren_add_mpi_gtest(test_gwbucket
  SOURCES ${TEST_DIR}/test_gwbucket.cpp
  LIBS parallel
  NPROCS 1 2 3 4)
