# Routing set-up of a domain: slopes, retention depths and steepest-descent
# targets at 1 to 4 processes.
tavren_add_mpi_gtest(test_routing_slopes
  SOURCES ${TEST_DIR}/test_routing_slopes.cpp
  LIBS routing
  NPROCS 1 2 3 4)

# The set-up on the routing-grid file of the channel-reader tests and on the
# same grid with reach identifiers.
tavren_ncgen(setup_fulldom ${TAVREN_FIXTURES}/chrouting/fulldom.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_fulldom.nc)
tavren_ncgen(setup_reach_dom ${TAVREN_FIXTURES}/routing_setup/reach_dom.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_reach_dom.nc)
tavren_ncgen(setup_reaches ${TAVREN_FIXTURES}/chrouting/reaches.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_reaches.nc)
tavren_ncgen(setup_reach_lakes ${TAVREN_FIXTURES}/chrouting/reach_lakes.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_reach_lakes.nc)
tavren_ncgen(setup_gwhires ${TAVREN_FIXTURES}/routing_setup/gwhires.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_gwhires.nc)
tavren_ncgen(setup_udmap ${TAVREN_FIXTURES}/udmap/mapping.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_udmap.nc)
tavren_ncgen(setup_reach_buckets ${TAVREN_FIXTURES}/routing_setup/reach_buckets.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/setup_reach_buckets.nc)
tavren_add_mpi_gtest(test_routing_setup
  SOURCES ${TEST_DIR}/test_routing_setup.cpp ${setup_fulldom} ${setup_reach_dom}
          ${setup_reaches} ${setup_reach_lakes} ${setup_gwhires}
          ${setup_udmap} ${setup_reach_buckets}
  LIBS routing
  NPROCS 1 2 3 4)
target_compile_definitions(test_routing_setup PRIVATE
  SETUP_FULLDOM="${setup_fulldom}"
  SETUP_REACH_DOM="${setup_reach_dom}"
  SETUP_REACHES="${setup_reaches}"
  SETUP_REACH_LAKES="${setup_reach_lakes}"
  SETUP_GWHIRES="${setup_gwhires}"
  SETUP_UDMAP="${setup_udmap}"
  SETUP_REACH_BUCKETS="${setup_reach_buckets}"
  SETUP_CHANPARM="${TAVREN_FIXTURES}/chanparm/CHANPARM.TBL")

# Fatal paths of the set-up, checked in-process by their messages.
tavren_add_mpi_gtest(test_routing_switches
  SOURCES ${TEST_DIR}/test_routing_switches.cpp
  LIBS routing
  NPROCS 1)

add_executable(setup_stop_probe ${TEST_DIR}/setup_stop_probe.cpp)
target_link_libraries(setup_stop_probe PRIVATE routing MPI::MPI_CXX)
tavren_add_fatal_test(setup_stop_switches
  COMMAND $<TARGET_FILE:setup_stop_probe>
  EXPECT "The job is stopped due to the fatal error. routing set-up: SUBRTSWCRT = 2: only 0 .off. and 1 are supported"
  NPROCS 2)
