# The reach-to-cell mapping at 1, 2 and 4 processes (the expected lists of
# the split-reach case are written for the blocks of these counts).
tavren_add_mpi_gtest(test_udmap
  SOURCES ${TEST_DIR}/test_udmap.cpp
  LIBS config
  NPROCS 1 2 4
  CDL udmap/mapping.cdl udmap/no_polyid.cdl udmap/no_data.cdl udmap/unordered.cdl
      udmap/unknown_reach.cdl
      chrouting/reaches.cdl)
