# Streamflow assimilation: settings, observation texts, gap filling, the
# nudging kernel, the start-up and the per-step intake at 1 and 2 processes.
tavren_add_mpi_gtest(test_zorv_hybridda
  SOURCES ${TEST_DIR}/test_zorv_hybridda.cpp
  LIBS extension
  NPROCS 1 2
  CDL extension/da_seg.cdl extension/da_bias.cdl)
