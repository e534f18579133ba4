# Groundwater inputs (basin layouts, bucket tables and files, two-dimensional
# fields) at 1, 2 and 4 processes: the blocks, and which processes hold no
# bucket, differ at each count.
set(gw_fixtures ${TAVREN_FIXTURES}/groundwater)
set(gw_nc_files)
foreach(f basins no_basins buckets buckets_no_zmax gwhires gwhires_no_ihead)
  tavren_ncgen(nc ${gw_fixtures}/${f}.cdl ${CMAKE_CURRENT_BINARY_DIR}/gw_${f}.nc)
  list(APPEND gw_nc_files ${nc})
endforeach()
tavren_add_mpi_gtest(test_groundwater_inputs
  SOURCES ${TEST_DIR}/test_groundwater_inputs.cpp ${gw_nc_files}
  LIBS io
  NPROCS 1 2 4)
target_compile_definitions(test_groundwater_inputs PRIVATE
  GW_FIXTURE_DIR="${gw_fixtures}"
  GW_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}")
