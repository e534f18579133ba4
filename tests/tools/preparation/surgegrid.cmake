tavren_add_gtest(test_surgegrid
  SOURCES ${TEST_DIR}/test_surgegrid.cpp
  LIBS stormsurge
  CDL tools/surgegrid/sg_geo.cdl tools/surgegrid/sg_geo_lake.cdl tools/surgegrid/sg_land1.cdl
      tools/surgegrid/sg_land3.cdl tools/surgegrid/sg_plain.cdl tools/surgegrid/sg_river.cdl
  FILES tools/surgegrid/sg_point_sea2.txt tools/surgegrid/sg_point_coast.txt
        tools/surgegrid/sg_points_place.txt tools/surgegrid/sg_points_header.txt
        tools/surgegrid/sg_point_lake.txt)
target_compile_definitions(test_surgegrid PRIVATE SURGEGRID_EXE="$<TARGET_FILE:surgegrid>")
add_dependencies(test_surgegrid surgegrid)
