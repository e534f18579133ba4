tavren_add_gtest(test_flowpick_biaslink
  SOURCES ${TEST_DIR}/test_flowpick_biaslink.cpp
  LIBS support
  CDL tools/seg_info.cdl tools/chrt3.cdl tools/dabe_links.cdl)
target_compile_definitions(test_flowpick_biaslink PRIVATE
  FLOWPICK_EXE="$<TARGET_FILE:flowpick>" BIASLINK_EXE="$<TARGET_FILE:biaslink>")
add_dependencies(test_flowpick_biaslink flowpick biaslink)
