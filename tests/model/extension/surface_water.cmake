# Wave forcing (routing grid 8 x 6 from land 4 x 3, factor 2), the
# flood-extent mask (routing grid 8 x 2) and the basin sums at 1, 2 and 4
# processes: each process checks its routing block against the whole-grid
# values.
tavren_add_mpi_gtest(test_surface_water
  SOURCES ${TEST_DIR}/test_surface_water.cpp
  LIBS extension
  NPROCS 1 2 4
  CDL extension/waves/wave_0.cdl extension/waves/wave_60.cdl extension/waves/wave_120.cdl)
