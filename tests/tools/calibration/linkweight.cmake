tavren_add_gtest(test_linkweight
  SOURCES ${TEST_DIR}/test_linkweight.cpp
  LIBS support
  CDL tools/seg_info.cdl tools/chrt.cdl tools/rtout.cdl)
target_compile_definitions(test_linkweight PRIVATE LINKWEIGHT_EXE="$<TARGET_FILE:linkweight>")
add_dependencies(test_linkweight linkweight)
