tavren_add_gtest(test_gaugeseg
  SOURCES ${TEST_DIR}/test_gaugeseg.cpp
  LIBS support
  CDL tools/gaugeseg/gs_geo.cdl tools/gaugeseg/gs_fulldom.cdl tools/gaugeseg/gs_seg.cdl
  FILES tools/gaugeseg/station_list.txt tools/gaugeseg/station_list4.txt)
target_compile_definitions(test_gaugeseg PRIVATE GAUGESEG_EXE="$<TARGET_FILE:gaugeseg>")
add_dependencies(test_gaugeseg gaugeseg)
