# The collective land- and routing-grid readers at 1, 2 and 4 processes (3
# would leave a block too narrow for its halo), and the real stop of the
# routing-grid reader on a name it lacks, on 2 processes.
tavren_add_mpi_gtest(test_zorv_ncio
  SOURCES ${TEST_DIR}/test_zorv_ncio.cpp
  LIBS extension
  NPROCS 1 2 4
  CDL extension/grids.cdl)

add_executable(ncio_stop_probe ${TEST_DIR}/ncio_stop_probe.cpp)
target_link_libraries(ncio_stop_probe PRIVATE extension)
add_dependencies(ncio_stop_probe test_zorv_ncio_fixtures)
tavren_add_fatal_test(get2d_real_rt_lnd_mp_missing_variable_stops
  COMMAND $<TARGET_FILE:ncio_stop_probe> NPROCS 2 EXPECT ".*"
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests/work/test_zorv_ncio
  FILE ${PROJECT_BINARY_DIR}/tests/work/test_zorv_ncio/diag_hydro.00000
  FILE_EXPECT "^ in get2d_real_rt_lnd_mp ix,jx +[0-9]+ [0-9]+ XLAT grids.nc\n could not find the variable XLAT\n Error ignored, failed to find variable from grids.nc\n The job is stopped due to the fatal error\\. get2d_real_rt_lnd_mp: the variable XLAT is missing from grids\\.nc\n ---\n FATAL ERROR! Program stopped\\.")
