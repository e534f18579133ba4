# Streamflow assimilation, the operations the main program does not call:
# the nudging variants, the intake and mode-4 steps, update, getdimen,
# findobs, and the pass loop's period reading, adjustment-list test,
# station distribution and station orders; the bias bounds crossed.
tavren_add_mpi_gtest(test_zorv_hybridda_variants
  SOURCES ${TEST_DIR}/test_zorv_hybridda_variants.cpp
  LIBS extension
  NPROCS 1 2
  CDL extension/da_seg.cdl extension/da_bias.cdl extension/da_map.cdl
      extension/da_stations_long.cdl extension/da_dimen.cdl)
