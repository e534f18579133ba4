# Nesting boundary inflows on a routing grid of 8 x 6 cells (land 4 x 3,
# factor 2) and the flooding-risk design rain, at 1, 2 and 4 processes: each
# process checks its routing block against the whole-grid values.
tavren_add_mpi_gtest(test_nesting_flood
  SOURCES ${TEST_DIR}/test_nesting_flood.cpp
  LIBS extension
  NPROCS 1 2 4
  CDL nesting/bdy_a.cdl nesting/bdy_b.cdl nesting/bdy_short.cdl nesting/bdy_outside.cdl)
