# Field readers of the extension features at 1, 2 and 4 processes.
set(ext_nc_files)
foreach(f fields segments)
  tavren_ncgen(nc ${TAVREN_FIXTURES}/extension/${f}.cdl ${CMAKE_CURRENT_BINARY_DIR}/ext_${f}.nc)
  list(APPEND ext_nc_files ${nc})
endforeach()
tavren_add_mpi_gtest(test_extension_readers
  SOURCES ${TEST_DIR}/test_extension_readers.cpp ${ext_nc_files}
  LIBS io
  NPROCS 1 2 4)
target_compile_definitions(test_extension_readers PRIVATE
  EXT_NC_DIR="${CMAKE_CURRENT_BINARY_DIR}")
