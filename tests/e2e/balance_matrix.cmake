# The water balance of the real program over the switch combinations the
# set-up accepts: overland routing OVRTSWCRT 0/1, subsurface routing
# SUBRTSWCRT 0/1, overland scheme RT_OPTION 1/3/4, groundwater GWBASESWCRT
# 0/1/2/3 (GWSOILCPL 0), on the grid network routed by diffusive wave
# (CHANNEL_OPTION 3) or Muskingum-Cunge (5) and on the reach network routed
# by plain Muskingum (1) or Muskingum-Cunge (2), each on a small valley with
# a lake and a storm (cmake/expect_balance_case.cmake). Each run's balance,
# from the forcing files (surface runoff and soil drainage in) against the
# outlet, the domain edge and every store, closes within 0.01 % of the water
# in (example_report --check). Muskingum-Cunge keeps no channel volume: the
# report leaves its channel term out and bounds it (grid: by the change of
# the channels' volume from their depths, cvol; reach: by twice the change of
# the store the reaches would hold as plain Muskingum), adding the bound to
# the 0.01 %. Its cases run twelve hours, so that the flood has left the
# channels and the bound is small.
# With GWBASESWCRT 0 or 3 nothing takes the soil drainage (the
# two-dimensional model exchanges with the soil only through GWSOILCPL, which
# a standalone run refuses): those cases read no drainage (UGRNOFFOPT 0).
#
# Combinations the set-up refuses are run too, each with its message:
#   reach network with GWBASESWCRT 3: "routing set-up: UDMP_OPT = 1 with
#     GWBASESWCRT = 3: reach buckets are set up and the two-dimensional
#     groundwater inputs are never read";
#   GWSOILCPL 1 with GWBASESWCRT 3, standalone: "hydro.namelist: GWSOILCPL = 1
#     with GWBASESWCRT = 3 in a standalone run: ...";
#   TAVRENCPLOPT 1, standalone: "hydro.namelist: TAVRENCPLOPT = 1 in a
#     standalone run: ...";
#   OVRTSWCRT 0 with SUBRTSWCRT 1, standalone, unless reach buckets
#     (GWBASESWCRT 1 or 2 on the reach network) take the surface runoff:
#     "hydro.namelist: OVRTSWCRT = 0 with SUBRTSWCRT = 1 and GWBASESWCRT = N
#     in a standalone run: the surface runoff on the routing grid is moved by
#     no overland routing ...";
#   UGRNOFFOPT 2 with BASEFLOWFACTOR not 0, overland and subsurface routing
#     off and buckets: "namelist.tavren: UGRNOFFOPT = 2 with GWBASESWCRT = 1,
#     OVRTSWCRT = 0 and SUBRTSWCRT = 0 in hydro.namelist: ...";
#   Muskingum-Cunge (either network) with overland routing off or with
#     pass-through buckets: the storm or the drainage reaches the channels in
#     the step it falls or drains and the scheme, whose storage constant
#     follows each step's depth, released more than came in (12 h after the
#     storm, overland routing off: 9 % of the water in on the reach network
#     with or without buckets, 110-140 % on the grid network; pass-through
#     buckets: 12 % on the grid network): "hydro.namelist: CHANNEL_OPTION = N
#     with OVRTSWCRT = 0: ..." and "... with GWBASESWCRT = 2: ...".
function(balance_case name args stop)
  # An optional fourth argument: the number of processes (1).
  set(np 1)
  if(ARGC GREATER 3)
    set(np ${ARGV3})
  endif()
  add_test(NAME balance_${name}
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DREPORT=$<TARGET_FILE:example_report>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/balance_${name}
      "-DARGS=${args}" "-DSTOP=${stop}" -DNP=${np} -DTOLERANCE=0.01
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_balance_case.cmake)
  set_tests_properties(balance_${name} PROPERTIES LABELS "e2e" TIMEOUT 300 PROCESSORS ${np}
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endfunction()

foreach(net grid reach)
  if(net STREQUAL grid)
    set(channels 3 5)
  else()
    set(channels 1 2)
  endif()
  foreach(ch IN LISTS channels)
    foreach(ov 0 1)
      foreach(sub 0 1)
        foreach(rt 1 3 4)
          foreach(gw 0 1 2 3)
            set(name ${net}_ch${ch}_ov${ov}_sub${sub}_rt${rt}_gw${gw})
            set(args "network=${net},hydro.CHANNEL_OPTION=${ch},hydro.OVRTSWCRT=${ov}")
            string(APPEND args ",hydro.SUBRTSWCRT=${sub},hydro.RT_OPTION=${rt}")
            string(APPEND args ",hydro.GWBASESWCRT=${gw},hydro.GWSOILCPL=0")
            if(gw EQUAL 0 OR gw EQUAL 3)
              string(APPEND args ",tavren.UGRNOFFOPT=0")
            endif()
            set(stop "")
            if(net STREQUAL reach AND gw EQUAL 3)
              set(stop "routing set-up: UDMP_OPT = 1 with GWBASESWCRT = 3")
            elseif(ov EQUAL 0 AND sub EQUAL 1 AND NOT (net STREQUAL reach AND (gw EQUAL 1 OR gw EQUAL 2)))
              set(stop "hydro.namelist: OVRTSWCRT = 0 with SUBRTSWCRT = 1 and GWBASESWCRT = ${gw} in a standalone run")
            elseif(ov EQUAL 0 AND (ch EQUAL 2 OR ch EQUAL 5))
              set(stop "hydro.namelist: CHANNEL_OPTION = ${ch} with OVRTSWCRT = 0")
            elseif(gw EQUAL 2 AND (ch EQUAL 2 OR ch EQUAL 5))
              set(stop "hydro.namelist: CHANNEL_OPTION = ${ch} with GWBASESWCRT = 2")
            endif()
            if(ch EQUAL 2 OR ch EQUAL 5)
              # Twelve hours: the flood has left the channels, whose store the
              # balance cannot count, so the bound on it is tight.
              string(APPEND args ",forcing_hours=12,tavren.KHOUR=12")
            endif()
            balance_case(${name} "${args}" "${stop}")
          endforeach()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()

# Lake management with an observed outflow of 0.5 m3/s from hour 1: the
# lake releases 0.5 and what it held back returns to it in the next channel
# sub-step, so the balance closes as without it.
balance_case(grid_lake_observed_outflow
  "hydro.CHANNEL_OPTION=3,hydro.OVRTSWCRT=1,hydro.SUBRTSWCRT=1,hydro.GWBASESWCRT=1,wm.WMSWITCH=1,wm.INDIR='lakeobs',lakeobs_outflow=0.5,timestep=60,hydro.OUT_DT=1.0,hydro.SPLIT_OUTPUT_COUNT=60"
  "")

# The same lake management at one channel sub-step a step (the report's
# outlet term is the flow at the step's end), with an observed outflow of
# 100 m3/s, far above the lake's own: the report counts what the lake held
# back or gave in excess (dlakei_vol of the restart) with the lake. And the
# lake-parameter assimilation (LAKEDASWITCH 1) without observations and with
# an observed outflow of 20 m3/s, adjusting the outlet (LAKEIADJSWITCH 0) or
# the inflow too (1): every trial routes the sub-step again from the level
# the lake had at its first trial. Put back at the run's initial level in
# every sub-step, the lake never drained and released water it did not have
# (2.1 % of the water in without observations, 14.9 % at 20 m3/s).
set(wm_ch3 "hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0,wm.WMSWITCH=1,wm.INDIR='lakeobs',timestep=60,hydro.DTRT_CH=60.0,hydro.OUT_DT=1.0,hydro.SPLIT_OUTPUT_COUNT=60")
balance_case(grid_lake_observed_outflow_100 "${wm_ch3},lakeobs_outflow=100" "")
balance_case(grid_lake_assimilation_no_obs "${wm_ch3},wm.LAKEDASWITCH=1" "" 3)
balance_case(grid_lake_assimilation_obs20 "${wm_ch3},wm.LAKEDASWITCH=1,lakeobs_outflow=20" "" 3)
balance_case(grid_lake_assimilation_inflow_obs20
  "${wm_ch3},wm.LAKEDASWITCH=1,wm.LAKEIADJSWITCH=1,lakeobs_outflow=20" "")

# The bank model on the grid network routed by diffusive wave (every switch
# on): OVERBANK 1 limits the land-channel transfer by the free bank capacity;
# OVERBANK 2 also moves the water above the bank back onto the land over the
# next step. The overflow on its way back at a restart time is held in the
# restart file (bankOverflow), and the report counts it with the ponded water.
balance_case(grid_ch3_overbank1
  "hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0,stream_geometry=1,lndriver.OVERBANK=1,lndriver.BANKWGHT=1.0"
  "")
balance_case(grid_ch3_overbank2
  "hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0,stream_geometry=1,lndriver.OVERBANK=2,lndriver.OVERFLOWRATE=0.2,lndriver.BANKWGHT=1.0"
  "")

# Balances of decomposed runs where water crosses block edges (the run
# matrix, tests/e2e/run_matrix.cmake, shows the same runs give the
# one-process results). A plane of 9 x 3 land cells at one routing cell each
# on 4 processes: the south blocks are one cell thick, and the water their
# neighbours send across the domain edge leaves it as boundary outflow. The grid network routed by
# Muskingum-Cunge on 3 processes: nodes fed across a block edge take their
# upstream sums from the other block. The bank model with its overflow on 5
# processes, whose outer blocks hold no channel cell.
balance_case(np4_thin_edge_plane
  "nx=9,ny=3,agg=1,terrain=plane,threshold=2,hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0"
  "" 4)
balance_case(np3_grid_ch5
  "hydro.CHANNEL_OPTION=5,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0,forcing_hours=12,tavren.KHOUR=12"
  "" 3)
balance_case(np5_grid_ch3_overbank2
  "hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0,stream_geometry=1,lndriver.OVERBANK=2,lndriver.OVERFLOWRATE=0.2,lndriver.BANKWGHT=1.0"
  "" 5)

# Nodes that run dry on the grid network routed by diffusive wave, on 1 and
# 3 processes: a node gives over a sub-step at most the water it holds above
# the floor of its volume plus its lateral inflow, and a channel cell loses
# to the two-dimensional aquifer at most that water. Flows from the nodes'
# depths once carried off more than the nodes held, and the floor of the
# volume put the difference back while the downstream node kept it:
#   500 m cells with steps and channel steps of 300 s in a storm: the flows
#     ran away (5e14 m3 made, or a NaN that stopped the run);
#   10 m routing cells (dx=20, agg=2) at the base's 30 s: a NaN stopped it;
#   a day of 60 s steps with one light shower and the channel-aquifer
#     exchange (GWBASESWCRT 3, GWCHANCONDSW 1): empty nodes kept losing
#     0.005 m3/s, and the aquifer gained 8280 m3 (14 % of the water in).
# The first two switch the instability test off (OVERBANK 2, the bank model
# of the rows above), so that the channel runs one sub-step a step, as the
# report's outlet term needs: a call that cuts its sub-step writes the
# outlet flow of its last short sub-step, which the report counts for the
# whole step.
set(ob2 "stream_geometry=1,lndriver.OVERBANK=2,lndriver.OVERFLOWRATE=0.2,lndriver.BANKWGHT=1.0")
set(ch3_gw1 "hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=1,hydro.GWSOILCPL=0")
foreach(np 1 3)
  balance_case(grid_ch3_dt300_storm_np${np}
    "${ch3_gw1},${ob2},storm_rate=200,timestep=300,hydro.DTRT_CH=300.0,hydro.OUT_DT=5"
    "" ${np})
  balance_case(grid_ch3_10m_cells_np${np}
    "${ch3_gw1},${ob2},dx=20,agg=2,storm_rate=600" "" ${np})
  balance_case(grid_ch3_gw3_exchange_dry_np${np}
    "lakes=0,storm_rate=1,storm_hours=1,forcing_hours=24,tavren.KHOUR=24,timestep=60,hydro.DTRT_CH=60.0,hydro.OUT_DT=1.0,hydro.SPLIT_OUTPUT_COUNT=1440,hydro.CHANNEL_OPTION=3,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0,hydro.GWCHANCONDSW=1,hydro.GWCHANCONDCONSTIN=0.0005,hydro.GWCHANCONDCONSTOUT=0.0005"
    "" ${np})
endforeach()

balance_case(refused_soil_coupling
  "hydro.GWBASESWCRT=3,hydro.GWSOILCPL=1,hydro.SUBRTSWCRT=1,tavren.UGRNOFFOPT=0"
  "hydro.namelist: GWSOILCPL = 1 with GWBASESWCRT = 3 in a standalone run")
balance_case(refused_land_coupling "hydro.TAVRENCPLOPT=1"
  "hydro.namelist: TAVRENCPLOPT = 1 in a standalone run")
balance_case(refused_drainage_twice
  "hydro.OVRTSWCRT=0,hydro.SUBRTSWCRT=0,hydro.GWBASESWCRT=1,tavren.UGRNOFFOPT=2,hydro.BASEFLOWFACTOR=1.0"
  "namelist.tavren: UGRNOFFOPT = 2 with GWBASESWCRT = 1, OVRTSWCRT = 0 and SUBRTSWCRT = 0")
