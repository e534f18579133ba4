# The static grid readers (1-D getters, land-grid static file, routing-grid
# fields and network dimensions) at 1, 2 and 4 processes.
set(static_readers_nc)
foreach(f geo_static monthly vectors routing_network routing_factors routing_small links)
  tavren_ncgen(nc ${TAVREN_FIXTURES}/io/${f}.cdl ${CMAKE_CURRENT_BINARY_DIR}/static_${f}.nc)
  list(APPEND static_readers_nc ${nc})
endforeach()
tavren_add_mpi_gtest(test_static_readers
  SOURCES ${TEST_DIR}/test_static_readers.cpp ${static_readers_nc}
  LIBS io
  NPROCS 1 2 4)
target_compile_definitions(test_static_readers PRIVATE
  STATIC_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  STATIC_TEXT_DIR="${TAVREN_FIXTURES}/io")
