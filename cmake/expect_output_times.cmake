# Runs six hours in steps of 900 s with an output every 60 minutes
# (OUT_DT) on 2 processes and checks the time of every output file: decoded
# from its units (ncdump -t), each record's time is the output time the
# file's name gives (00:00 ... 06:00), the channel points one output
# interval later (their documented convention), and the bucket files of
# every step each their own step's time. Every file opens in xarray with
# its times decoded (when /usr/bin/python3 has xarray).
# With YEAR (four digits) the run starts on June 1 of that year instead of
# 2015 (the forcing files renamed, START_YEAR set): every output and restart
# file must then be named with the four digits, and so must the dates of
# their attributes.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR} "timestep=900,hydro.OUT_DT=60.0,hydro.RST_DT=-1.0,${DOMAIN_ARGS}")
set(E2E_YEAR 2015)
if(YEAR)
  set(E2E_YEAR ${YEAR})
  file(GLOB forcing RELATIVE ${DIR}/FORCING ${DIR}/FORCING/2015*)
  foreach(f IN LISTS forcing)
    string(SUBSTRING ${f} 4 -1 rest)
    file(RENAME ${DIR}/FORCING/${f} ${DIR}/FORCING/${YEAR}${rest})
  endforeach()
  string(REGEX REPLACE "^0+([0-9])" "\\1" start_year ${YEAR})
  e2e_set_key(${DIR}/namelist.tavren START_YEAR ${start_year})
endif()
e2e_run_ok(${DIR} 2)

file(GLOB files RELATIVE ${DIR} ${DIR}/${E2E_YEAR}*)
set(report "")
set(seen "")
if(YEAR)
  file(GLOB all RELATIVE ${DIR} ${DIR}/*)
  foreach(f IN LISTS all)
    if(f MATCHES "^ ")
      string(APPEND report "'${f}': a name that begins with a blank\n")
    endif()
  endforeach()
  # Restarts every hour (RST_DT 60 in the case's arguments), 01:00 to 06:00.
  foreach(h 1 2 3 4 5 6)
    if(NOT EXISTS ${DIR}/HYDRO_RST.${YEAR}-06-01_0${h}:00_DOMAIN1)
      string(APPEND report "no restart HYDRO_RST.${YEAR}-06-01_0${h}:00_DOMAIN1\n")
    endif()
  endforeach()
  file(GLOB restarts RELATIVE ${DIR} ${DIR}/HYDRO_RST.*)
  foreach(f IN LISTS files restarts)
    execute_process(COMMAND ${NCDUMP} -h ${DIR}/${f} OUTPUT_VARIABLE header RESULT_VARIABLE rc
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      string(APPEND report "${f}: ncdump -h fails: ${err}\n")
      continue()
    endif()
    string(REGEX MATCHALL
           ":(model_initialization_time|model_output_valid_time|Restart_Time|Since_Date) = \"[^\"]*\""
           dates "${header}")
    foreach(d IN LISTS dates)
      if(NOT d MATCHES "= \"${YEAR}-")
        string(APPEND report "${f}: ${d}, not a date of year ${YEAR} in four digits\n")
      endif()
    endforeach()
  endforeach()
endif()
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
for f in sorted(glob.glob(sys.argv[1] + '*')):
    try:
        with xr.open_dataset(f) as ds:
            for v in ('time', 'time_observation'):
                if v not in ds.variables:
                    continue
                # Years before 1678 decode to calendar objects, not datetime64.
                t = ds[v]
                if not (np.issubdtype(t.dtype, np.datetime64) or
                        (t.dtype == object and all(hasattr(x, 'calendar') for x in t.values.ravel()))):
                    bad.append(f + ': ' + v + ' not decoded: ' + str(t.dtype))
    except Exception as e:
        bad.append(f + ': ' + repr(e))
print('\n'.join(bad))
]=])
    execute_process(COMMAND /usr/bin/python3 -c "${script}" ${E2E_YEAR} WORKING_DIRECTORY ${DIR}
                    OUTPUT_VARIABLE xr_bad RESULT_VARIABLE rc ERROR_VARIABLE xr_err)
    if(NOT rc EQUAL 0 OR NOT xr_bad STREQUAL "\n")
      string(APPEND report "xarray:\n${xr_bad}${xr_err}")
    endif()
  else()
    message(STATUS "no xarray in /usr/bin/python3: the xarray check is skipped")
  endif()
endif()
if(report)
  message(FATAL_ERROR "output times of the 900 s / 60 min run from ${E2E_YEAR}:\n${report}")
endif()
list(LENGTH files nfiles)
message(STATUS "${nfiles} files, each at its output time")
