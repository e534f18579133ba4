# The host-coupled path with the two-dimensional groundwater model and its
# soil exchange at 1 to 6 processes. The 1-process run writes the reference
# that the others compare with.
tavren_add_mpi_gtest(test_gw_coupled
  SOURCES ${TEST_DIR}/test_gw_coupled.cpp
  LIBS driver domain_writer
  NPROCS 1 2 3 4 5 6)
target_compile_definitions(test_gw_coupled PRIVATE
  GW_COUPLED_DIR="${CMAKE_CURRENT_BINARY_DIR}")
set(gw_coupled_runs)
foreach(np 1 2 3 4 5 6)
  list(APPEND gw_coupled_runs test_gw_coupled_np${np} test_gw_coupled_np${np}_shuffled)
endforeach()
set_tests_properties(test_gw_coupled_np1 PROPERTIES FIXTURES_SETUP gw_coupled_reference)
list(REMOVE_ITEM gw_coupled_runs test_gw_coupled_np1)
set_tests_properties(${gw_coupled_runs} PROPERTIES FIXTURES_REQUIRED gw_coupled_reference)
# Every variant reads or rewrites the one reference file: one at a time.
set_tests_properties(test_gw_coupled_np1 ${gw_coupled_runs} PROPERTIES
  RESOURCE_LOCK gw_coupled_reference)
