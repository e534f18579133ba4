# The domain writer: its networks on one process, and its domains read back by
# the model's readers at 1, 2 and 4 processes.
tavren_add_gtest(test_domain_writer
  SOURCES ${TEST_DIR}/test_domain_writer.cpp
  LIBS domain_writer)
tavren_add_mpi_gtest(test_domain_readback
  SOURCES ${TEST_DIR}/test_domain_readback.cpp
  LIBS routing domain_writer
  NPROCS 1 2 4)

# make_domain writes files that ncdump opens, and refuses a bad argument.
find_program(NCDUMP_EXECUTABLE ncdump REQUIRED)
add_test(NAME make_domain_files_open
  COMMAND bash ${TEST_DIR}/make_domain_files.sh $<TARGET_FILE:make_domain> ${NCDUMP_EXECUTABLE}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(make_domain_files_open PROPERTIES LABELS "unit" TIMEOUT 120)
tavren_add_fatal_test(make_domain_bad_argument
  COMMAND $<TARGET_FILE:make_domain> md_bad terrain=mountain
  EXPECT "make_domain: bad argument: terrain=mountain")
