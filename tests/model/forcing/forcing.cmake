# The forcing readers (land-data-system, host-model output, snow, separate
# precipitation, other layouts, land static and initial states, land-model
# output) on a land grid of 4 x 3 cells, at 1, 2 and 4 processes: each
# collective form's block against the single-process form's whole grid.
tavren_add_mpi_gtest(test_forcing_readers
  SOURCES ${TEST_DIR}/test_forcing_readers.cpp
  LIBS forcing
  NPROCS 1 2 4
  CDL forcing/ldasin.cdl forcing/ldasin_veg10.cdl forcing/ldasin_veg105.cdl
      forcing/ldasin_vegmiss.cdl forcing/ldasin_bare.cdl
      forcing/ldasin_big.cdl forcing/zomout.cdl forcing/zomout_badrain.cdl
      forcing/zomout_nolai.cdl forcing/snow_first.cdl forcing/snow_fallback.cdl
      forcing/snow_nodepth.cdl forcing/snow_none.cdl forcing/precip_both.cdl
      forcing/precip_rate.cdl forcing/precip_none.cdl forcing/precip_char.cdl
      forcing/precip_big.cdl forcing/geo.cdl forcing/geo_m.cdl forcing/geo_nolong.cdl
      forcing/init.cdl forcing/init_m.cdl forcing/init_kg.cdl forcing/lstate.cdl
      forcing/ldasout_a.cdl forcing/ldasout_b.cdl forcing/ruc.cdl forcing/cows.cdl
      forcing/stage4.cdl forcing/nampcp_small.cdl)
# The forcing selectors (single-process, the wrapper, the distributed
# selector) and the wait for late files, at 1, 2 and 4 processes; each
# process in its own directory of forcing files.
tavren_add_mpi_gtest(test_forcing_select
  SOURCES ${TEST_DIR}/test_forcing_select.cpp
  LIBS forcing
  NPROCS 1 2 4
  CDL forcing/ldasin.cdl forcing/zomout.cdl forcing/zomout_badrain.cdl
      forcing/precip_both.cdl forcing/precip_rate.cdl forcing/precip_snow.cdl
      forcing/precip_char.cdl)
