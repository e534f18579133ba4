# Disaggregation onto the routing grid and subsurface routing, at 1 to 4
# processes.
tavren_add_mpi_gtest(test_subsurface
  SOURCES ${TEST_DIR}/test_subsurface.cpp
  LIBS routing
  NPROCS 1 2 3 4)
target_include_directories(test_subsurface PRIVATE ${PROJECT_SOURCE_DIR})

tavren_add_mpi_gtest(test_disaggregate
  SOURCES ${TEST_DIR}/test_disaggregate.cpp
  LIBS routing
  NPROCS 1 2 3 4)
target_include_directories(test_disaggregate PRIVATE ${PROJECT_SOURCE_DIR})
