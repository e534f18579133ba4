# Network sizes and the channel-routing set-up reader at 1, 2 and 4 processes.
foreach(f fulldom grid_lakes reaches reach_lakes)
  tavren_ncgen(chrouting_${f} ${TAVREN_FIXTURES}/chrouting/${f}.cdl
               ${CMAKE_CURRENT_BINARY_DIR}/chrouting_${f}.nc)
endforeach()
tavren_add_mpi_gtest(test_chrouting
  SOURCES ${TEST_DIR}/test_chrouting.cpp ${chrouting_fulldom} ${chrouting_grid_lakes}
          ${chrouting_reaches} ${chrouting_reach_lakes}
  LIBS routing
  NPROCS 1 2 4)
target_compile_definitions(test_chrouting PRIVATE
  CHROUTING_FULLDOM="${chrouting_fulldom}"
  CHROUTING_GRID_LAKES="${chrouting_grid_lakes}"
  CHROUTING_REACHES="${chrouting_reaches}"
  CHROUTING_REACH_LAKES="${chrouting_reach_lakes}")
