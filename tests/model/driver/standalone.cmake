# The standalone interface (namelist.tavren, run length, forcing reader,
# period loop, runoff factor, passes) with a stand-in routing model.
tavren_add_mpi_gtest(test_standalone
  SOURCES ${TEST_DIR}/test_standalone.cpp ${TEST_DIR}/fake_routing_model.cpp
  LIBS driver
  NPROCS 1 2 4)

# The extension features the standalone start-up calls: wave settings, urban mask.
tavren_add_mpi_gtest(test_standalone_extension
  SOURCES ${TEST_DIR}/test_standalone_extension.cpp
  LIBS extension
  NPROCS 1 2 4)
