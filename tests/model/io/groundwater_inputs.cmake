# Groundwater inputs (basin layouts, bucket tables and files, two-dimensional
# fields) at 1, 2 and 4 processes (its 2 x 2 land grid has too few columns for 3): the blocks, and which processes hold no
# bucket, differ at each count.
tavren_add_mpi_gtest(test_groundwater_inputs
  SOURCES ${TEST_DIR}/test_groundwater_inputs.cpp
  LIBS io
  NPROCS 1 2 4
  CDL groundwater/basins.cdl groundwater/no_basins.cdl groundwater/buckets.cdl
      groundwater/buckets_no_zmax.cdl groundwater/gwhires.cdl
      groundwater/gwhires_no_ihead.cdl
  FILES groundwater/GWBUCKPARM_implied.TBL groundwater/GWBUCKPARM_points.TBL
        groundwater/GWBUCKPARM_short.TBL groundwater/basin_mask.txt)
