tavren_ncgen(support_nc_read ${TAVREN_FIXTURES}/support/nc_read.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/support_nc_read.nc)
tavren_add_gtest(test_netcdf
  SOURCES ${TEST_DIR}/test_netcdf.cpp ${support_nc_read}
  LIBS support)
target_compile_definitions(test_netcdf PRIVATE TAVREN_NC_READ_FIXTURE="${support_nc_read}")
tavren_add_gtest(test_output_file
  SOURCES ${TEST_DIR}/test_output_file.cpp
  LIBS support)
