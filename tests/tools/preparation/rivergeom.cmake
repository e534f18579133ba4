tavren_add_gtest(test_rivergeom
  SOURCES ${TEST_DIR}/test_rivergeom.cpp
  LIBS support
  CDL tools/rivergeom/rg_fulldom.cdl tools/rivergeom/rg_geo.cdl tools/rivergeom/rg_shape.cdl
      tools/rivergeom/rg_shape2.cdl tools/rivergeom/rg_shape_none.cdl
      tools/rivergeom/rg_chain_seg.cdl tools/rivergeom/rg_confluence_seg.cdl
      tools/rivergeom/rg_cycle_seg.cdl tools/rivergeom/rg_earlier.cdl
      tools/rivergeom/rg_fulldom_basn_xy.cdl tools/rivergeom/rg_geo_short.cdl)
target_compile_definitions(test_rivergeom PRIVATE RIVERGEOM_EXE="$<TARGET_FILE:rivergeom>")
add_dependencies(test_rivergeom rivergeom)
tavren_add_gtest(test_rivergeom_walks
  SOURCES ${TEST_DIR}/test_rivergeom_walks.cpp
  LIBS rivergeom_walks
  CDL tools/rivergeom/rg_points.cdl tools/rivergeom/rg_points_noseg.cdl)
