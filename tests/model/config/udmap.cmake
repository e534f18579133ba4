# The reach-to-cell mapping at 1, 2 and 4 processes.
tavren_ncgen(udmap_mapping ${TAVREN_FIXTURES}/udmap/mapping.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/udmap_mapping.nc)
tavren_ncgen(udmap_no_polyid ${TAVREN_FIXTURES}/udmap/no_polyid.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/udmap_no_polyid.nc)
tavren_ncgen(udmap_no_data ${TAVREN_FIXTURES}/udmap/no_data.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/udmap_no_data.nc)
tavren_ncgen(udmap_unordered ${TAVREN_FIXTURES}/udmap/unordered.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/udmap_unordered.nc)
tavren_ncgen(udmap_reaches ${TAVREN_FIXTURES}/chrouting/reaches.cdl
             ${CMAKE_CURRENT_BINARY_DIR}/udmap_reaches.nc)
tavren_add_mpi_gtest(test_udmap
  SOURCES ${TEST_DIR}/test_udmap.cpp ${udmap_mapping} ${udmap_no_polyid} ${udmap_no_data}
          ${udmap_unordered} ${udmap_reaches}
  LIBS config
  NPROCS 1 2 4)
target_compile_definitions(test_udmap PRIVATE
  UDMAP_MAPPING="${udmap_mapping}"
  UDMAP_NO_POLYID="${udmap_no_polyid}"
  UDMAP_NO_DATA="${udmap_no_data}"
  UDMAP_UNORDERED="${udmap_unordered}"
  UDMAP_REACHES="${udmap_reaches}")
