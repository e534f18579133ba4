# Water-management lakes with lake-parameter assimilation in the real
# program: a valley with one lake (orifice below the weir) and hourly lake
# observation texts giving it an outflow of 20 m3/s, far above what it
# releases. On 1 and 3 processes (on 3 the lake is routed by a process other
# than the I/O process, which writes the table) the runs end normally; the
# orifice parameters move, and "LAKEPARM.TBL.Update" equals the golden file
# byte for byte on both; the lake output's header (ncdump -h) equals the
# golden one; every lake and channel output and the lake balance log are the
# same on both.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MAKE_DOMAIN} ${DIR}/domain lakes=1 forcing_hours=2 storm_start=1
                        storm_hours=1 wm.WMSWITCH=1 wm.LAKEDASWITCH=1 "wm.INDIR='lakeobs'"
                        lakeobs_outflow=20
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_domain failed (${rc}): ${out}${err}")
endif()
file(READ ${GOLDEN}/LAKEPARM.TBL.Update golden_table)
file(READ ${GOLDEN}/LAKEOUT.header golden_header)
foreach(np 1 3)
  set(run ${DIR}/np${np})
  file(COPY ${DIR}/domain/ DESTINATION ${run})
  e2e_run_ok(${run} ${np})
  file(READ ${run}/LAKEPARM.TBL.Update table)
  if(NOT table STREQUAL golden_table)
    message(FATAL_ERROR "${np} processes: LAKEPARM.TBL.Update\n${table}\nexpected\n${golden_table}")
  endif()
  execute_process(COMMAND ${NCDUMP} -h 201506010100.LAKEOUT_DOMAIN0 WORKING_DIRECTORY ${run}
    RESULT_VARIABLE rc OUTPUT_VARIABLE dump ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT dump STREQUAL golden_header)
    message(FATAL_ERROR "${np} processes: ncdump -h (${rc} ${err})\n${dump}\nexpected\n${golden_header}")
  endif()
  file(GLOB left RELATIVE ${run} ${run}/.*.part*)
  if(left)
    message(FATAL_ERROR "${np} processes: temporaries left: ${left}")
  endif()
endforeach()
# The process that routes the lake starts the assimilation module.
file(READ ${DIR}/np3/diag_hydro.00000 diag0)
if(diag0 MATCHES "initialized the module module_zorv_lakeDa")
  message(FATAL_ERROR "3 processes: the lake is routed by the I/O process; the case needs it elsewhere")
endif()
e2e_outputs(${DIR}/np1 files)
list(FILTER files INCLUDE REGEX "LAKEOUT|CHRTOUT")
if(NOT files MATCHES "LAKEOUT_DOMAIN0")
  message(FATAL_ERROR "no lake output: ${files}")
endif()
set(report "")
foreach(f IN LISTS files)
  e2e_compare(${DIR}/np1 ${DIR}/np3 ${f} report)
endforeach()
file(READ ${DIR}/np1/lake_balance.txt log1)
file(READ ${DIR}/np3/lake_balance.txt log3)
if(NOT log1 STREQUAL log3)
  set(report "${report}lake_balance.txt:\n${log1}\n${log3}\n")
endif()
if(report)
  message(FATAL_ERROR "1 and 3 processes differ:\n${report}")
endif()
message(STATUS "1 and 3 processes: the golden lake table and header, the same lake outputs")
