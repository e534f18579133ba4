# Runs six hours in steps of 900 s with an output every 60 minutes
# (OUT_DT) on 2 processes and checks the time of every output file: decoded
# from its units (ncdump -t), each record's time is the output time the
# file's name gives (00:00 ... 06:00), the channel points one output
# interval later (their documented convention), and the bucket files of
# every step each their own step's time. Every file opens in xarray with
# its times decoded (when /usr/bin/python3 has xarray).
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR} "timestep=900,hydro.OUT_DT=60.0,hydro.RST_DT=-1.0,${DOMAIN_ARGS}")
e2e_run_ok(${DIR} 2)

file(GLOB files RELATIVE ${DIR} ${DIR}/2015*)
set(report "")
set(seen "")
foreach(f IN LISTS files)
  if(NOT f MATCHES "^[0-9]+\\.([A-Z_]+)[0-9]$")
    string(APPEND report "${f}: not an output name\n")
    continue()
  endif()
  set(kind ${CMAKE_MATCH_1})
  list(APPEND seen ${kind})
  e2e_minutes(${f} at)
  if(kind STREQUAL "LSMOUT_DOMAIN")
    continue() # a land-grid snapshot without a time variable
  endif()
  set(var time)
  set(want ${at})
  if(kind STREQUAL "CHRTOUT_DOMAIN" AND NOT LAYOUT3)
    # The channel points carry their time in time_observation, labelled one
    # output interval after the state they hold.
    set(var time_observation)
    math(EXPR want "${at} + 60")
  endif()
  e2e_decoded_minutes(${DIR}/${f} ${var} got)
  foreach(g IN LISTS got)
    if(NOT g STREQUAL want)
      string(APPEND report "${f}: ${var} decodes to minute(s) ${got}, expected ${want}\n")
      break()
    endif()
  endforeach()
  # The output kinds every hour from 00:00 to 06:00; the bucket files every
  # step from 00:00 to 05:45 (named for the step's start).
  if(kind STREQUAL "GWOUT_DOMAIN")
    math(EXPR r "${at} % 15")
    math(EXPR last 345)
  else()
    math(EXPR r "${at} % 60")
    math(EXPR last 360)
  endif()
  if(NOT r EQUAL 0 OR at GREATER last)
    string(APPEND report "${f}: not at an output time\n")
  endif()
endforeach()
foreach(kind IN LISTS KINDS)
  set(n 0)
  foreach(s IN LISTS seen)
    if(s STREQUAL kind)
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  set(expected 7)
  if(kind STREQUAL "GWOUT_DOMAIN")
    set(expected 24)
  endif()
  if(NOT n EQUAL expected)
    string(APPEND report "${kind}: ${n} files, expected ${expected}\n")
  endif()
endforeach()

if(EXISTS /usr/bin/python3)
  execute_process(COMMAND /usr/bin/python3 -c "import xarray" RESULT_VARIABLE no_xarray
                  OUTPUT_QUIET ERROR_QUIET)
  if(no_xarray EQUAL 0)
    set(script [=[
import glob, sys
import numpy as np
import xarray as xr
bad = []
for f in sorted(glob.glob('2015*')):
    try:
        with xr.open_dataset(f) as ds:
            for v in ('time', 'time_observation'):
                if v in ds.variables and not np.issubdtype(ds[v].dtype, np.datetime64):
                    bad.append(f + ': ' + v + ' not decoded: ' + str(ds[v].dtype))
    except Exception as e:
        bad.append(f + ': ' + repr(e))
print('\n'.join(bad))
]=])
    execute_process(COMMAND /usr/bin/python3 -c "${script}" WORKING_DIRECTORY ${DIR}
                    OUTPUT_VARIABLE xr_bad RESULT_VARIABLE rc ERROR_VARIABLE xr_err)
    if(NOT rc EQUAL 0 OR NOT xr_bad STREQUAL "\n")
      string(APPEND report "xarray:\n${xr_bad}${xr_err}")
    endif()
  else()
    message(STATUS "no xarray in /usr/bin/python3: the xarray check is skipped")
  endif()
endif()
if(report)
  message(FATAL_ERROR "output times of the 900 s / 60 min run:\n${report}")
endif()
list(LENGTH files nfiles)
message(STATUS "${nfiles} files, each at its output time")
