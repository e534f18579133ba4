# Eight-neighbour searches, the alternative overland schemes and the sub-step
# sequences around them: single cells, water balance, and decomposed runs
# equal to the whole grid at 1, 2 and 4 processes.
tavren_add_mpi_gtest(test_overland_alt
  SOURCES ${TEST_DIR}/test_overland_alt.cpp ${TEST_DIR}/test_overland_substep.cpp
  LIBS routing
  NPROCS 1 2 4)
