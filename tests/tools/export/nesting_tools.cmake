tavren_add_gtest(test_nesting_tools
  SOURCES ${TEST_DIR}/test_nesting_tools.cpp
  LIBS support
  CDL tools/export/nest_mapping.cdl tools/export/nest_parent.cdl tools/export/nest_parent_short.cdl
      tools/export/grid_mapping.cdl tools/export/grid_parent.cdl
      tools/export/nestmap/child.cdl tools/export/nestmap/geo_parent.cdl
      tools/export/nestmap/route_parent.cdl tools/export/nestmap/weights.cdl
      tools/export/nestmap/parent_flow.cdl
  FILES tools/export/nestmap/namelist.nesting tools/export/mapping_header.txt
        tools/export/mapping_index_header.txt tools/export/bdy_header.txt
        tools/export/nestmap/child.cdl tools/export/nestmap/geo_parent.cdl
        tools/export/nestmap/weights.cdl tools/export/nest_mapping.cdl tools/export/nest_parent.cdl
        tools/export/grid_mapping.cdl tools/export/grid_parent.cdl)
target_compile_definitions(test_nesting_tools PRIVATE
  NESTBDY_EXE="$<TARGET_FILE:nestbdy>" GRIDBDY_EXE="$<TARGET_FILE:gridbdy>"
  NESTMAP_EXE="$<TARGET_FILE:nestmap>")
add_dependencies(test_nesting_tools nestbdy gridbdy nestmap)
