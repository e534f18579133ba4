# A tool-like program linked against support alone: it reads a netCDF fixture
# and stops through hydro_stop, which must end it with a non-zero status and
# the four lines of the fatal stop. It runs without mpiexec.
add_executable(tool_stop_probe ${TEST_DIR}/tool_stop_probe.cpp)
target_link_libraries(tool_stop_probe PRIVATE support)
tavren_ncgen(tool_stop_nc ${TAVREN_FIXTURES}/support/nc_read.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/tool_stop_nc_read.nc)
add_custom_target(tool_stop_fixture ALL DEPENDS ${tool_stop_nc})
tavren_add_fatal_test(tool_stop_after_netcdf_read
  COMMAND $<TARGET_FILE:tool_stop_probe> ${tool_stop_nc}
  EXPECT "tool_stop_probe: HGT starts with 100\\.50*\n The job is stopped due to the fatal error\\. tool_stop_probe: stopping after the read\n ---\n FATAL ERROR! Program stopped\\.")
# Its link line holds no MPI library.
add_test(NAME tool_stop_probe_without_mpi
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:tool_stop_probe>
          -P ${PROJECT_SOURCE_DIR}/cmake/expect_no_mpi.cmake)
set_tests_properties(tool_stop_probe_without_mpi PROPERTIES LABELS "unit")
