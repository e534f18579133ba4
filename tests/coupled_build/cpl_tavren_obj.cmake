# The object build's coupled step, at 1, 2 and 4 processes.
tavren_add_mpi_gtest(test_cpl_tavren_obj
  SOURCES ${TEST_DIR}/test_cpl_tavren_obj.cpp
  LIBS cpl_tavren_obj driver domain_writer
  NPROCS 1 2 4)
target_compile_definitions(test_cpl_tavren_obj PRIVATE CPL_OBJ_DIR="${CMAKE_CURRENT_BINARY_DIR}/cpl_obj")
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/cpl_obj)
