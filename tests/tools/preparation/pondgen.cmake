tavren_add_gtest(test_pondgen
  SOURCES ${TEST_DIR}/test_pondgen.cpp
  LIBS support
  CDL tools/pondgen/pg_fulldom.cdl
  FILES tools/pondgen/maskedNode.txt)
target_compile_definitions(test_pondgen PRIVATE PONDGEN_EXE="$<TARGET_FILE:pondgen>")
add_dependencies(test_pondgen pondgen)
tavren_add_gtest(test_pondgen_unmask
  SOURCES ${TEST_DIR}/test_pondgen_unmask.cpp
  LIBS pondgen_unmask)
