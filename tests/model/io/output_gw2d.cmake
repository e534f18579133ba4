# The two-dimensional groundwater outputs at every process count; headers
# compared with the goldens of tests/fixtures/output/channel.
set(output_fixtures ${TAVREN_FIXTURES}/output/channel)
set(output_nc_files)
foreach(f geo_finegrid geo_noproj geo_zeroproj)
  tavren_ncgen(nc ${output_fixtures}/input_${f}.cdl ${CMAKE_CURRENT_BINARY_DIR}/output_${f}.nc)
  list(APPEND output_nc_files ${nc})
endforeach()
tavren_add_mpi_gtest(test_output_gw2d
  SOURCES ${TEST_DIR}/test_output_gw2d.cpp ${output_nc_files}
  LIBS io
  NPROCS 1 2 3 4)
target_compile_definitions(test_output_gw2d PRIVATE
  OUTPUT_GOLDEN_DIR="${output_fixtures}"
  OUTPUT_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}")
