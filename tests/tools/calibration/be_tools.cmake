tavren_add_gtest(test_be_tools
  SOURCES ${TEST_DIR}/test_be_tools.cpp
  LIBS support
  CDL tools/seg_info.cdl tools/bias.cdl tools/bias12.cdl tools/weight1d.cdl tools/rtout.cdl
      tools/parm_rekdt.cdl)
target_compile_definitions(test_be_tools PRIVATE
  BEUPDATE_EXE="$<TARGET_FILE:beupdate>" BEMAKE_EXE="$<TARGET_FILE:bemake>")
add_dependencies(test_be_tools beupdate bemake)
