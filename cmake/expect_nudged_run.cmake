# Streamflow nudging in the real program (DABE 1, ADDSONSWITCH 1): a
# grid-channel domain over six hours with hourly observation texts of 50 m3/s
# at node 3. On 1 and 2 processes the run ends normally, starts the
# assimilation with 360 channel steps per observation hour and its wrap date
# one hour before the end, and writes the same channel outputs; the same
# domain with DABE 0 gives other flows (the observations were taken in). A
# key HYDRO_DABE does not declare ends the run on 2 processes with a
# non-zero status and "reading namelist HYDRO_DABE error.".
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR}/domain
  "hydro.DABE=1,dabe.ADDSONSWITCH=1,dabe.OBSDT=60,dabe.OBSFILEOPT=1,dabe.OBSDIR='obs',obs_station=3,obs_value=50.0")
set(expected "")
foreach(h 01 02 03 04 05 06)
  list(APPEND expected 20150601${h}00.CHRTOUT_DOMAIN1)
endforeach()
foreach(run np1 np2 plain badkey)
  file(COPY ${DIR}/domain/ DESTINATION ${DIR}/${run})
endforeach()
e2e_set_key(${DIR}/plain/hydro.namelist DABE 0)
file(READ ${DIR}/badkey/hydro.namelist text)
string(REPLACE "&HYDRO_DABE\n" "&HYDRO_DABE\n NOSUCHKEY = 1\n" text "${text}")
file(WRITE ${DIR}/badkey/hydro.namelist "${text}")
e2e_run_ok(${DIR}/np1 1)
e2e_run_ok(${DIR}/np2 2)
e2e_run_ok(${DIR}/plain 1)
file(READ ${DIR}/np1/diag_hydro.00000 diag)
foreach(line "finished initializing the DA ncounts =  360"
             "wrap date for addsOnSwitch ...  2015-06-01_05:00:00"
             "wrapFlag is 1, start to merge the obs and model")
  if(NOT diag MATCHES "${line}")
    message(FATAL_ERROR "1 process: no line \"${line}\" in diag_hydro.00000\n${diag}")
  endif()
endforeach()
set(report "")
foreach(run np1 np2)
  e2e_outputs(${DIR}/${run} found)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${run}: output files\n  ${found}\nexpected\n  ${expected}")
  endif()
endforeach()
foreach(f IN LISTS expected)
  e2e_compare(${DIR}/np1 ${DIR}/np2 ${f} report)
endforeach()
if(report)
  message(FATAL_ERROR "1 and 2 processes differ:\n${report}")
endif()
execute_process(COMMAND ${NC_SAME} ${DIR}/np1/201506010300.CHRTOUT_DOMAIN1
                        ${DIR}/plain/201506010300.CHRTOUT_DOMAIN1
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT out MATCHES "streamflow")
  message(FATAL_ERROR "the nudged flows equal the flows without assimilation (${rc}): ${out}${err}")
endif()
separate_arguments(pre UNIX_COMMAND "${PREFLAGS}")
execute_process(COMMAND ${MPIEXEC} ${NPFLAG} 2 ${pre} ${TAVREN} WORKING_DIRECTORY ${DIR}/badkey
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(diag "")
if(EXISTS ${DIR}/badkey/diag_hydro.00000)
  file(READ ${DIR}/badkey/diag_hydro.00000 diag)
endif()
if(rc EQUAL 0 OR NOT "${out}${diag}" MATCHES "reading namelist HYDRO_DABE error\\.")
  message(FATAL_ERROR "an unknown HYDRO_DABE key: status ${rc}\n${out}\n${diag}")
endif()
message(STATUS "1 and 2 processes: the same nudged channel outputs; an unknown key refused")
