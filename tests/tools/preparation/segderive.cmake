tavren_add_gtest(test_segderive
  SOURCES ${TEST_DIR}/test_segderive.cpp
  LIBS segderive_drv
  CDL tools/segderive/sd_geo.cdl
  FILES tools/segderive/staticData.txt tools/segderive/list.txt)
