# Auxiliary channel writers (text rows of marked links, node table) at 1, 2,
# 3 and 4 processes.
tavren_add_mpi_gtest(test_output_aux
  SOURCES ${TEST_DIR}/test_output_aux.cpp
  LIBS io)
target_compile_definitions(test_output_aux PRIVATE
  OUTPUT_GOLDEN_DIR="${TAVREN_FIXTURES}/output/grid")
