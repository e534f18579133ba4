tavren_add_gtest(test_subfind
  SOURCES ${TEST_DIR}/test_subfind.cpp
  LIBS support
  CDL tools/export/subfind_src.cdl tools/export/subfind_dst.cdl tools/export/subfind_corner.cdl
      tools/export/subfind_badproj.cdl
  FILES tools/export/subfind_dst.cdl tools/export/subfind_src.cdl)
target_compile_definitions(test_subfind PRIVATE SUBFIND_EXE="$<TARGET_FILE:subfind>")
add_dependencies(test_subfind subfind)
