# Groundwater: tridiagonal line solves (serial and across 2, 3, 4
# processes), the two-dimensional head step, start-up and spin-up output,
# the soil exchange and its land-grid mean, and the bucket model.
tavren_add_mpi_gtest(test_gw_tridiag
  SOURCES ${TEST_DIR}/test_gw_tridiag.cpp
  LIBS routing
  NPROCS 1 2 3 4)

tavren_add_mpi_gtest(test_gw_step
  SOURCES ${TEST_DIR}/test_gw_step.cpp
  LIBS routing
  NPROCS 1 2 3 4)

tavren_add_mpi_gtest(test_gw_soil
  SOURCES ${TEST_DIR}/test_gw_soil.cpp
  LIBS routing
  NPROCS 1 2 3 4)

tavren_add_mpi_gtest(test_gw_baseflow
  SOURCES ${TEST_DIR}/test_gw_baseflow.cpp
  LIBS routing
  NPROCS 1 2 3 4)

tavren_ncgen(gw_setup_buckets ${TAVREN_FIXTURES}/groundwater/buckets.cdl
  ${CMAKE_CURRENT_BINARY_DIR}/gw_setup_buckets.nc)
tavren_ncgen(gw_setup_gwhires ${TAVREN_FIXTURES}/groundwater/gwhires.cdl
  ${CMAKE_CURRENT_BINARY_DIR}/gw_setup_gwhires.nc)
tavren_add_mpi_gtest(test_gw_setup
  SOURCES ${TEST_DIR}/test_gw_setup.cpp ${gw_setup_buckets} ${gw_setup_gwhires}
  LIBS routing
  NPROCS 1 2 4)
target_compile_definitions(test_gw_setup PRIVATE GW_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  GW_FIXTURE_DIR="${TAVREN_FIXTURES}/groundwater")
