# Calibration over passes in the real program. A grid-channel valley of 24
# hours with an outlet gauge and one up the main stem: the static-data mode
# writes the segment file and the bias file, make_domain fills in the two
# gauged segments, their hourly observations (a flood peaking at hour 14)
# and the adjustment list. Then, with DABE 1:
#  - DABIALOOP 2 on 1 and 2 processes: three passes ("finish reset Ini"
#    three times), a pair file per pass, the adjustments after passes 0 and 1
#    (bias, phase, magnitude, river check after pass 0), only the bias update
#    after pass 2; the directories 0, 1, 2 hold the segment file and
#    "factor.nc" as they were before each pass (0: the input; 2: the final
#    files); the side files of 1 and 2 processes are the same (the bias file
#    to rounding) and so are the pairs;
#  - DABIALOOP 2 with every adjustment off and no bias subtracted: the three
#    passes pair the same flows (each pass starts from pass 0's state, the
#    groundwater buckets' levels included);
#  - DABIALOOP -1: one pass, one pair file, the water balance and the bias
#    update only.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
set(shape "gauge=1,forcing_hours=24,storm_start=3,storm_hours=4")
e2e_make_domain(${DIR}/domain "${shape},hydro.SEGINFOFILE='seg_info.nc',hydro.DABE=1,\
tavren.DABIALOOP=2,dabe.SYSERR_FILE='dabe.nc',dabe.SYSERROUT=1,dabe.SYSERRSWITCH=1,\
dabe.BIASMAX=100.0,dabe.BIASMIN=-100.0,dabe.WATERBALANCEB=1000.0,dabe.OBSDT=60,\
dabe.OBSDIR='obs',dabe.OBSADJFILE='adj.txt',dabe.OBSHOURE=24,dafactor.DIS_DFACTOR=0.5,\
dafactor.CHAN_DFACTOR=0.5,dafactor.DMOPHASE=10*0,dafactor.DPHASE=10*1,\
dafactor.FACTOR1DLOW=0.1,dafactor.FACTOR1DHIGH=2.0,dafactor.DQLINK0=10*0.1,\
dafactor.OBS_MAX0=10*0.1,dafactor.DQLINK0MIN=10*0.5,dafactor.DBIAS0=10*0.1,\
dafactor.PHASEADJOPT=1,dafactor.MAGADJOPT=1,dafactor.WATBALANCEOPT=1")

# The side files of the domain's own numbering, then the gauged segments.
file(COPY ${DIR}/domain/ DESTINATION ${DIR}/static)
e2e_set_key(${DIR}/static/hydro.namelist OUTSTATIC 1)
e2e_run_ok(${DIR}/static 1)
file(COPY ${DIR}/static/seg_info.nc ${DIR}/static/dabe.nc DESTINATION ${DIR}/domain)
string(REPLACE "," ";" shape_args "${shape}")
execute_process(COMMAND ${MAKE_DOMAIN} ${DIR}/domain segments=20 segments_hour=14 ${shape_args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_domain segments failed (${rc}): ${out}${err}")
endif()

function(count_of text what out_var)
  string(REGEX MATCHALL "${what}" found "${text}")
  list(LENGTH found n)
  set(${out_var} ${n} PARENT_SCOPE)
endfunction()
function(expect_count text what n where)
  count_of("${text}" "${what}" found)
  if(NOT found EQUAL n)
    message(FATAL_ERROR "${where}: \"${what}\" ${found} times, expected ${n}")
  endif()
endfunction()
# The pair lines of all processes of a pass, sorted. A station on a link two
# processes hold is written by the link's owner alone, so the files of any
# decomposition hold the lines of one process, each once.
function(pair_lines dir pass out_var)
  file(GLOB files ${dir}/pair_out/*.${pass}.pair.txt)
  set(lines "")
  foreach(f IN LISTS files)
    file(STRINGS ${f} l)
    list(APPEND lines ${l})
  endforeach()
  list(SORT lines)
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()
function(expect_same a b name opts)
  execute_process(COMMAND ${NC_SAME} ${a} ${b} ${opts}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: ${a} and ${b} differ (${rc}):\n${out}${err}")
  endif()
endfunction()

foreach(run np1 np2 frozen single)
  file(COPY ${DIR}/domain/ DESTINATION ${DIR}/${run})
endforeach()
foreach(key PHASEADJOPT MAGADJOPT)
  e2e_set_key(${DIR}/frozen/hydro.namelist ${key} 0)
endforeach()
file(READ ${DIR}/frozen/hydro.namelist text)
string(REPLACE "&HYDRO_DABE\n" "&HYDRO_DABE\n SYSERRSWITCH = 0\n" text "${text}")
string(REGEX REPLACE "\n SYSERRSWITCH = 1" "" text "${text}")
file(WRITE ${DIR}/frozen/hydro.namelist "${text}")
e2e_set_key(${DIR}/single/namelist.tavren DABIALOOP -1)

e2e_run_ok(${DIR}/np1 1)
e2e_run_ok(${DIR}/np2 2)
e2e_run_ok(${DIR}/frozen 1)
e2e_run_ok(${DIR}/single 1)

# Three passes and the order of the steps between them.
foreach(run np1 np2)
  set(d ${DIR}/${run})
  file(READ ${d}/diag_hydro.00000 diag)
  expect_count("${diag}" " finish reset Ini \\.\\.\\.\\. " 3 ${run})
  expect_count("${diag}" " call bias2m \\.\\.\\.\\.\\.\\. " 2 ${run})
  expect_count("${diag}" " finish calling bias2m\\.\\.\\. " 3 ${run})
  expect_count("${diag}" " call mag_darun \\.\\.\\.\\. " 2 ${run})
  expect_count("${diag}" " check the river nodes consistency \\.\\.\\. seg_info\\.nc" 1 ${run})
  expect_count("${diag}" "refkdtFlag > 0, update the parameters" 2 ${run})
  # After pass 1 the phase check marks nothing: no file update, no river
  # check; the magnitude adjustment still runs.
  expect_count("${diag}" "phase adjustFlag is 0 and no update to the file : seg_info\\.nc" 1
               ${run})
  expect_count("${diag}" "No more calls to phase adjustment \\.\\.\\.\\. " 1 ${run})
  foreach(line " finish daBiaLoop_ini_drv \\.\\.\\.\\.\\. " " qxpha adjust phase "
               " update the file : seg_info\\.nc")
    if(NOT diag MATCHES "${line}")
      message(FATAL_ERROR "${run}: no line \"${line}\" in diag_hydro.00000")
    endif()
  endforeach()
  foreach(p 00 01 02)
    if(NOT EXISTS ${d}/pair_out/00000.${p}.pair.txt)
      message(FATAL_ERROR "${run}: no pair file pair_out/00000.${p}.pair.txt")
    endif()
  endforeach()
  foreach(i 0 1 2)
    foreach(f seg_info.nc factor.nc)
      if(NOT EXISTS ${d}/${i}/${f})
        message(FATAL_ERROR "${run}: no ${i}/${f}")
      endif()
    endforeach()
  endforeach()
  expect_same(${d}/0/seg_info.nc ${DIR}/domain/seg_info.nc "${run} pass 0 snapshot" "")
  expect_same(${d}/2/seg_info.nc ${d}/seg_info.nc "${run} pass 2 snapshot" "")
  expect_same(${d}/2/factor.nc ${d}/factor.nc "${run} pass 2 snapshot" "")
  # The adjustments of pass 0 reached the side files and the next pass.
  foreach(f seg_info.nc factor.nc)
    execute_process(COMMAND ${NC_SAME} ${d}/0/${f} ${d}/1/${f} RESULT_VARIABLE rc OUTPUT_QUIET)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${run}: ${f} was not adjusted after pass 0")
    endif()
  endforeach()
  pair_lines(${d} 00 p0)
  pair_lines(${d} 01 p1)
  if(p0 STREQUAL p1)
    message(FATAL_ERROR "${run}: pass 1 paired the flows of pass 0 after the adjustments")
  endif()
  execute_process(COMMAND ${NC_SAME} ${DIR}/domain/dabe.nc ${d}/dabe.nc RESULT_VARIABLE rc
                  OUTPUT_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${run}: the bias file was not updated")
  endif()
endforeach()

# 1 and 2 processes: the same side files (the bias from flow sums: to
# rounding) and the same pairs.
expect_same(${DIR}/np1/seg_info.nc ${DIR}/np2/seg_info.nc "1 and 2 processes" "")
expect_same(${DIR}/np1/factor.nc ${DIR}/np2/factor.nc "1 and 2 processes" "")
expect_same(${DIR}/np1/dabe.nc ${DIR}/np2/dabe.nc "1 and 2 processes" "rel=1e-5")
foreach(p 00 01 02)
  pair_lines(${DIR}/np1 ${p} a)
  pair_lines(${DIR}/np2 ${p} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "pass ${p}: the pairs of 1 and 2 processes differ")
  endif()
endforeach()

# Nothing adjusted, no bias subtracted: every pass from the same state.
pair_lines(${DIR}/frozen 00 f0)
foreach(p 01 02)
  pair_lines(${DIR}/frozen ${p} f)
  if(NOT f STREQUAL f0)
    message(FATAL_ERROR "without adjustments pass ${p} paired other flows than pass 0")
  endif()
endforeach()
expect_same(${DIR}/frozen/seg_info.nc ${DIR}/domain/seg_info.nc "frozen segment file" "")

# DABIALOOP -1: one pass, its pairs, the balance and the bias update only.
set(d ${DIR}/single)
file(READ ${d}/diag_hydro.00000 diag)
expect_count("${diag}" " finish reset Ini \\.\\.\\.\\. " 1 single)
expect_count("${diag}" " finish calling bias2m\\.\\.\\. " 1 single)
expect_count("${diag}" " call channel_darun " 0 single)
expect_count("${diag}" " call mag_darun " 0 single)
if(NOT EXISTS ${d}/pair_out/00000.00.pair.txt OR EXISTS ${d}/pair_out/00000.01.pair.txt
   OR EXISTS ${d}/1)
  message(FATAL_ERROR "single: not one pass of pairs")
endif()
execute_process(COMMAND ${NC_SAME} ${DIR}/domain/dabe.nc ${d}/dabe.nc RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "single: the bias file was not updated")
endif()
message(STATUS "three passes calibrated alike on 1 and 2 processes; passes without adjustments "
               "alike; DABIALOOP -1 one pass")

# Inputs of the pass loop that cannot be used stop it at its set-up, before
# a pass has computed and rewritten any file: the segment file without a
# node variable the river check reads after every pass, and an observation
# interval longer than the run.
function(expect_setup_stop name np pattern)
  set(d ${DIR}/${name})
  file(SHA256 ${d}/seg_info.nc before)
  separate_arguments(pre UNIX_COMMAND "${PREFLAGS}")
  execute_process(COMMAND ${MPIEXEC} ${NPFLAG} ${np} ${pre} ${TAVREN}
    WORKING_DIRECTORY ${d} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    INPUT_FILE /dev/null)
  if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: exit status ${rc}, no stop matching ${pattern}\n${out}\n${err}")
  endif()
  file(SHA256 ${d}/seg_info.nc after)
  file(GLOB written ${d}/*CHRTOUT*)
  if(NOT before STREQUAL after OR written)
    message(FATAL_ERROR "${name}: the run changed seg_info.nc or wrote outputs: ${written}")
  endif()
endfunction()
file(COPY ${DIR}/domain/ DESTINATION ${DIR}/no_order)
execute_process(COMMAND ${NC_EDIT} ${DIR}/no_order/seg_info.nc rename order order_gone
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nc_edit could not rename order in seg_info.nc")
endif()
expect_setup_stop(no_order 2 "river check: cannot read order of seg_info\\.nc")
file(COPY ${DIR}/domain/ DESTINATION ${DIR}/long_obsdt)
e2e_set_key(${DIR}/long_obsdt/hydro.namelist OBSDT 100000)
expect_setup_stop(long_obsdt 1 "OBSDT = 1e\\+05 min is longer than the run")
# Below one second no model flow is ever paired (the pairs fall at whole
# seconds of OBSDT).
file(COPY ${DIR}/domain/ DESTINATION ${DIR}/short_obsdt)
e2e_set_key(${DIR}/short_obsdt/hydro.namelist OBSDT 0.001)
expect_setup_stop(short_obsdt 1 "OBSDT = 0\\.001 min is shorter than one second")
message(STATUS "pass-loop inputs that cannot be used stop the set-up with no file changed")
