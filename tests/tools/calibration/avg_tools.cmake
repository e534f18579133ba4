tavren_add_gtest(test_avg_tools
  SOURCES ${TEST_DIR}/test_avg_tools.cpp
  LIBS routing
  CDL tools/seg_info.cdl tools/sa_factor.cdl tools/sa_bias4.cdl tools/sa_bias5.cdl tools/pa_seg.cdl
      tools/pa_factor.cdl
  FILES tools/pa_CHANPARM.TBL)
target_compile_definitions(test_avg_tools PRIVATE
  STATAVG_EXE="$<TARGET_FILE:statavg>" PARAVG_EXE="$<TARGET_FILE:paravg>")
add_dependencies(test_avg_tools statavg paravg)
