# The real program on small synthetic domains with every output on and a
# restart every three hours, on 1 to 6 processes: each run ends with the
# success line and status 0, writes the same files, and their data agree
# (nc_same, tests/e2e/nc_same.cpp). Cases: a grid channel network with a lake
# routed by diffusive wave and by Muskingum-Cunge, a reach network with a
# lake, both with groundwater buckets, the reach network with streamflow
# nudging toward an observed station, and the grid network with the bank
# model (OVERBANK 2: the overflow, the node flags and the flood-extent mask of
# the routing-grid output; OVERBANK 1 with the channel points in station
# layout, whose node flags are gathered from every block), and a plane of 9 x 3 land cells at one routing
# cell each, whose south blocks are one cell thick on 4 and 6 processes (the
# water that leaves across the domain edge from their neighbours' blocks).
# On 5 processes (a 5 x 1 process grid) the outer
# blocks of these domains hold no channel cell but take part in every
# exchange, and on the reach network they own reaches.
#
# The reach network and everything of the grid network but its lakes come out
# bit for bit. The channel inflow of a grid-network lake is summed over the
# processes whose nodes feed it (8-byte partial sums in rank order, rounded to
# 4 bytes), so it, the lake level and what they feed agree to rounding when
# those nodes lie on several blocks: that case compares 4-byte reals to a
# relative 1e-6 (a few rounding steps), the 8-byte lake levels to 1e-10
# (0.03 mm at 300 m; one step of the inflow's rounding moves them by ~1e-13)
# and the rest exactly. The two-dimensional groundwater's line solves split
# at the block edges, so its heads agree between layouts to rounding of the
# head change (8-byte heads near 300 m: within rel8=1e-10), and its storage
# change rate CONVGW, the difference of two such heads, to rounding of the
# heads: the grid_gw2d case compares 4-byte reals also against 1e-6 of each
# field's largest magnitude.
add_executable(nc_same ${TEST_DIR}/nc_same.cpp)
target_link_libraries(nc_same PRIVATE netCDF::netcdf)

set(matrix_cases
  "grid_lake|lakes=1|rel=1e-6,rel8=1e-10"
  "grid_mc_lake|lakes=1,hydro.CHANNEL_OPTION=5|rel=1e-6,rel8=1e-10"
  "grid_thin_edge|nx=9,ny=3,agg=1,terrain=plane,lakes=1|rel=1e-6,rel8=1e-10"
  "reach_nudged|network=reach,lakes=1,hydro.DABE=1,dabe.OBSDT=60,dabe.ADDSONSWITCH=1,dabe.OBSFILEOPT=1,dabe.OBSDIR='obs',obs_station=3,obs_value=50.0|"
  "grid_bank|lakes=1,stream_geometry=1,lndriver.OVERBANK=2,lndriver.OVERFLOWRATE=0.2,lndriver.BANKWGHT=1.0|rel=1e-6,rel8=1e-10"
  "grid_bank_stations|lakes=1,stream_geometry=1,hydro.CHRTOUT_DOMAIN=1,lndriver.OVERBANK=1,lndriver.BANKWGHT=1.0|rel=1e-6,rel8=1e-10"
  "reach_lake|network=reach,lakes=1|"
  "grid_gw2d|lakes=1,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0,hydro.OUTPUT_GW=1|rel=1e-6,rel8=1e-10,field=1e-6"
  # The grid channel cutting its sub-step on a storm at 300 s sub-steps on a
  # random terrain: the instability test must find the same nodes whatever
  # the blocks (made at the upstream node of a chain, it missed those whose
  # middle node lay in the halo, and the cuts differed at 3 processes).
  "grid_cuts|lakes=1,terrain=random,seed=7,storm_rate=300,timestep=300,hydro.DTRT_CH=300.0|")
foreach(c IN LISTS matrix_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 domain_args)
  list(LENGTH parts n)
  set(rel "")
  if(n GREATER 2)
    list(GET parts 2 rel)
  endif()
  add_test(NAME run_matrix_${name}_1_to_6
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DNC_SAME=$<TARGET_FILE:nc_same>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/run_matrix_${name}
      "-DDOMAIN_ARGS=${domain_args}" "-DREL=${rel}"
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_run_matrix.cmake)
  set_tests_properties(run_matrix_${name}_1_to_6 PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 6 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()
