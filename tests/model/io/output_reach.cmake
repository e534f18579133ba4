# Channel output in station/time layout and groundwater bucket output at 1, 2,
# 3 and 4 processes: headers against goldens, values against the per-station
# formulas, failed creates and writes.
tavren_add_mpi_gtest(test_output_reach
  SOURCES ${TEST_DIR}/test_output_reach.cpp
  LIBS io)
target_compile_definitions(test_output_reach PRIVATE
  OUTPUT_GOLDEN_DIR="${TAVREN_FIXTURES}/output/grid")
