# A chain of restarts (2 h + 2 h + 2 h) against six hours without a break,
# with netCDF and with binary restarts: see cmake/expect_restart_chain.cmake.
# The bank cases run the bank model with overflow (OVERBANK 2): the free bank
# capacity and the overflow on its way back to the land at each restart time
# are carried over by the restart. The wm cases run water-management lakes
# with an observed outflow below the modelled one (WMSWITCH 1): the excess
# of the last channel sub-step, which returns to the lake in the next one,
# is carried over too.
find_program(TAVREN_NCDUMP ncdump)
set(bank_args "stream_geometry=1,lndriver.OVERBANK=2,lndriver.OVERFLOWRATE=0.2,lndriver.BANKWGHT=1.0")
set(wm_args "wm.WMSWITCH=1,wm.INDIR='lakeobs',lakeobs_outflow=0.5")
foreach(kind nc bi bank_nc bank_bi wm_nc wm_bi)
  set(binary 0)
  if(kind MATCHES "bi$")
    set(binary 1)
  endif()
  set(args "")
  if(kind MATCHES "^bank")
    set(args "${bank_args}")
  elseif(kind MATCHES "^wm")
    set(args "${wm_args}")
  endif()
  add_test(NAME restart_chain_${kind}
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DNC_SAME=$<TARGET_FILE:nc_same> -DNCDUMP=${TAVREN_NCDUMP}
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/restart_chain_${kind}
      "-DDOMAIN_ARGS=${args}" -DBINARY=${binary}
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_restart_chain.cmake)
  set_tests_properties(restart_chain_${kind} PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()
