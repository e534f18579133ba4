add_executable(plain_readers_probe ${TEST_DIR}/plain_readers_probe.cpp)
target_link_libraries(plain_readers_probe PRIVATE tools_common)
tavren_add_gtest(test_plain_readers
  SOURCES ${TEST_DIR}/test_plain_readers.cpp
  LIBS support
  CDL tools/plain_grid.cdl tools/plain_geo.cdl)
target_compile_definitions(test_plain_readers PRIVATE PROBE_EXE="$<TARGET_FILE:plain_readers_probe>")
add_dependencies(test_plain_readers plain_readers_probe)
