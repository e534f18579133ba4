# The reach table reader, the lake tables and the lake-to-reach mapping, at
# every process count (blocks of the reach list fall differently at each).
set(reach_fixtures ${TAVREN_FIXTURES}/reach)
set(reach_nc_files)
foreach(f reach_table reach_table_bare lake_network lake_params)
  tavren_ncgen(nc ${reach_fixtures}/${f}.cdl ${CMAKE_CURRENT_BINARY_DIR}/reach_${f}.nc)
  list(APPEND reach_nc_files ${nc})
endforeach()
tavren_add_mpi_gtest(test_reach_lakes
  SOURCES ${TEST_DIR}/test_reach_lakes.cpp ${reach_nc_files}
  LIBS io
  NPROCS 1 2 3 4)
target_compile_definitions(test_reach_lakes PRIVATE
  REACH_FIXTURE_DIR="${reach_fixtures}"
  REACH_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}")
