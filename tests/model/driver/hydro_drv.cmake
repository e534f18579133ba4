# The routing driver on synthetic domains: start-up, routing steps, coupling
# entry points and aggregation. The 1-process run writes the reference state
# that the 2- and 4-process runs compare with.
tavren_add_mpi_gtest(test_hydro_drv
  SOURCES ${TEST_DIR}/test_hydro_drv.cpp
  LIBS driver domain_writer
  NPROCS 1 2 4)
target_compile_definitions(test_hydro_drv PRIVATE
  HYDRO_DRV_DIR="${CMAKE_CURRENT_BINARY_DIR}")
set_tests_properties(test_hydro_drv_np1 PROPERTIES FIXTURES_SETUP hydro_drv_reference)
set_tests_properties(test_hydro_drv_np2 test_hydro_drv_np4 PROPERTIES
  FIXTURES_REQUIRED hydro_drv_reference)
# Every variant reads or rewrites the one reference file: one at a time.
set_tests_properties(test_hydro_drv_np1_shuffled test_hydro_drv_np2_shuffled
  test_hydro_drv_np4_shuffled PROPERTIES FIXTURES_REQUIRED hydro_drv_reference)
set_tests_properties(test_hydro_drv_np1 test_hydro_drv_np2 test_hydro_drv_np4
  test_hydro_drv_np1_shuffled test_hydro_drv_np2_shuffled test_hydro_drv_np4_shuffled
  PROPERTIES RESOURCE_LOCK hydro_drv_reference)
