# Streamflow assimilation: settings, observation texts, gap filling, the
# nudging kernel, the start-up, the per-step intake and the pass loop's
# station lists at 1, 2 and 4 processes.
tavren_add_mpi_gtest(test_zorv_hybridda
  SOURCES ${TEST_DIR}/test_zorv_hybridda.cpp
  LIBS extension
  NPROCS 1 2 4
  CDL extension/da_seg.cdl extension/da_bias.cdl extension/da_stations.cdl
      extension/da_stations_long.cdl extension/da_geo.cdl extension/da_geo6.cdl extension/da_geo_nan.cdl
      extension/da_map.cdl extension/save.cdl)
