# Neighbour distances and cell areas of both grids, basin and node areas, at
# 1, 2 and 4 processes (the blocks and their halos fall differently at each).
tavren_ncgen(geometry_coords ${TAVREN_FIXTURES}/geometry/coords.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/geometry_coords.nc)
tavren_add_mpi_gtest(test_hydro_utils
  SOURCES ${TEST_DIR}/test_hydro_utils.cpp ${geometry_coords}
  LIBS config
  NPROCS 1 2 4)
target_compile_definitions(test_hydro_utils PRIVATE
  GEOMETRY_COORDS="${geometry_coords}")
