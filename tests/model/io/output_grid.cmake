# Land-grid and routing-grid outputs at 1, 2, 3 and 4 processes: headers
# against goldens, values against the whole-grid formulas the blocks were
# filled from, split files, failed creates and writes.
set(output_golden_dir ${TAVREN_FIXTURES}/output/grid)
tavren_ncgen(out_geo_lambert ${output_golden_dir}/geo_lambert.cdl
  ${CMAKE_CURRENT_BINARY_DIR}/output_geo_lambert.nc)
tavren_ncgen(out_geo_plain ${output_golden_dir}/geo_plain.cdl
  ${CMAKE_CURRENT_BINARY_DIR}/output_geo_plain.nc)
tavren_add_mpi_gtest(test_output_grid
  SOURCES ${TEST_DIR}/test_output_grid.cpp ${out_geo_lambert} ${out_geo_plain}
  LIBS io)
target_compile_definitions(test_output_grid PRIVATE
  OUTPUT_GOLDEN_DIR="${output_golden_dir}"
  OUTPUT_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}")
