# The KML export tools, run as programs on small fixtures.
tavren_add_gtest(test_kml_tools
  SOURCES ${TEST_DIR}/test_kml_tools.cpp
  LIBS support
  CDL tools/export/kml_seg.cdl tools/export/kml_points.cdl tools/export/gauge_links.cdl
      tools/export/gauge_none.cdl tools/export/gridkml_grid.cdl tools/export/gridkml_noorder.cdl
  FILES tools/export/stations3.txt tools/export/stations4item.txt
        tools/export/stations_oneline.txt tools/export/obskml_golden.kml)
target_compile_definitions(test_kml_tools PRIVATE
  OBSKML_EXE="$<TARGET_FILE:obskml>" SEGKML_EXE="$<TARGET_FILE:segkml>"
  FLOWKML_EXE="$<TARGET_FILE:flowkml>" STATIONKML_EXE="$<TARGET_FILE:stationkml>"
  GAUGEINDEX_EXE="$<TARGET_FILE:gaugeindex>"
  GRIDKML_EXE="$<TARGET_FILE:gridkml>")
add_dependencies(test_kml_tools obskml segkml flowkml stationkml gaugeindex gridkml)
