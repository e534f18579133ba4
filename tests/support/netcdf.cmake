tavren_add_gtest(test_netcdf
  SOURCES ${TEST_DIR}/test_netcdf.cpp
  LIBS support
  CDL support/nc_read.cdl)
tavren_add_gtest(test_output_file
  SOURCES ${TEST_DIR}/test_output_file.cpp
  LIBS support)
tavren_add_gtest(test_write_behind
  SOURCES ${TEST_DIR}/test_write_behind.cpp
  LIBS support)
