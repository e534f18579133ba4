tavren_add_gtest(test_urban
  SOURCES ${TEST_DIR}/test_urban.cpp
  LIBS urbmask
  CDL tools/urban/urb_factor.cdl tools/urban/urb_geo.cdl tools/urban/urb_geo_big.cdl)
target_compile_definitions(test_urban PRIVATE URBSCALE_EXE="$<TARGET_FILE:urbscale>")
add_dependencies(test_urban urbscale)
