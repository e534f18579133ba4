# Helpers of the end-to-end scripts (cmake -P): writing a synthetic domain,
# editing its namelists, running tavren and comparing netCDF files.
# Expects MAKE_DOMAIN, TAVREN, MPIEXEC, NPFLAG, PREFLAGS and (for the
# comparisons) NC_SAME.

# Writes a domain of six forcing hours with a storm from hour 1 into dir;
# extra make_domain arguments come as a comma-separated list.
function(e2e_make_domain dir args)
  string(REPLACE "," ";" extra "${args}")
  execute_process(COMMAND ${MAKE_DOMAIN} ${dir} forcing_hours=6 storm_start=1 storm_hours=3
                  ${extra}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "make_domain ${dir} ${args} failed (${rc}): ${out}${err}")
  endif()
endfunction()

# Sets key = value in a namelist file: replaces the key's line, or adds the
# line after the group's first line when the file has none.
function(e2e_set_key file key value)
  file(READ ${file} text)
  if(text MATCHES "\n ${key} = [^\n]*")
    string(REGEX REPLACE "\n ${key} = [^\n]*" "\n ${key} = ${value}" text "${text}")
  else()
    string(REGEX REPLACE "^([^\n]*\n)?(&[A-Za-z_]+)\n" "\\1\\2\n ${key} = ${value}\n" text
           "${text}")
  endif()
  file(WRITE ${file} "${text}")
endfunction()

# Every output on: channel points and grid (on a grid network: a reach
# network has no channel grid), routing and land grids, lakes, and a restart
# every three hours.
function(e2e_all_outputs dir)
  set(nl ${dir}/hydro.namelist)
  file(READ ${nl} text)
  if(NOT text MATCHES "\n UDMP_OPT = 1")
    e2e_set_key(${nl} CHRTOUT_GRID 1)
  endif()
  e2e_set_key(${nl} RTOUT_DOMAIN 1)
  e2e_set_key(${nl} LSMOUT_DOMAIN 1)
  e2e_set_key(${nl} RST_DT 180.0)
endfunction()

# Runs tavren on np processes in dir; fails unless it ends with status 0 and
# the success line (on standard output or, once open, the I/O process's
# diagnostic file).
function(e2e_run_ok dir np)
  separate_arguments(pre UNIX_COMMAND "${PREFLAGS}")
  execute_process(COMMAND ${MPIEXEC} ${NPFLAG} ${np} ${pre} ${TAVREN}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${dir}, ${np} processes: exit status ${rc}\n${out}\n${err}")
  endif()
  set(diag "")
  if(EXISTS ${dir}/diag_hydro.00000)
    file(READ ${dir}/diag_hydro.00000 diag)
  endif()
  if(NOT "${out}${diag}" MATCHES "The model finished successfully\\.\\.\\.\\.\\.\\.\\.")
    message(FATAL_ERROR "${dir}, ${np} processes: no success line\n${out}\n${diag}")
  endif()
endfunction()

# The output and restart files of a run directory, sorted.
function(e2e_outputs dir out_var)
  file(GLOB found RELATIVE ${dir} ${dir}/*OUT_DOMAIN* ${dir}/*CHRTOUT* ${dir}/*GW_DOMAIN*
       ${dir}/HYDRO_RST.*)
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Compares file name of directories a and b with nc_same (extra arguments
# after the names); appends a report to the variable named by report_var
# when they differ.
function(e2e_compare a b name report_var)
  execute_process(COMMAND ${NC_SAME} ${a}/${name} ${b}/${name} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(out MATCHES "within")
    message(STATUS "${name}: ${out}")
  endif()
  if(NOT rc EQUAL 0)
    set(${report_var} "${${report_var}}${name}:\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

# Minutes after 2015-06-01 00:00 (the synthetic domains' start) of a date
# text "2015-MM-DD[ hh[:mm[:ss]]]" (as ncdump -t prints them) or of a file
# name's twelve leading digits 2015MMDDhhmm, for May (negative: a run started
# before June, as the monthly restarts are) and June; "bad" for anything
# else. A script whose domain starts in another year sets E2E_YEAR (four
# digits).
function(e2e_minutes text out_var)
  if(NOT DEFINED E2E_YEAR)
    set(E2E_YEAR 2015)
  endif()
  if(text MATCHES "^${E2E_YEAR}-(0[56])-([0-9][0-9])( ([0-9][0-9])(:([0-9][0-9])(:00)?)?)?$")
    set(mo ${CMAKE_MATCH_1})
    set(d ${CMAKE_MATCH_2})
    set(h 0)
    set(m 0)
    if(CMAKE_MATCH_4)
      set(h ${CMAKE_MATCH_4})
    endif()
    if(CMAKE_MATCH_6)
      set(m ${CMAKE_MATCH_6})
    endif()
  elseif(text MATCHES "^${E2E_YEAR}(0[56])([0-9][0-9])([0-9][0-9])([0-9][0-9])")
    set(mo ${CMAKE_MATCH_1})
    set(d ${CMAKE_MATCH_2})
    set(h ${CMAKE_MATCH_3})
    set(m ${CMAKE_MATCH_4})
  else()
    set(${out_var} bad PARENT_SCOPE)
    return()
  endif()
  # Leading zeros would read as octal in math(EXPR).
  foreach(v mo d h m)
    string(REGEX REPLACE "^0([0-9])" "\\1" ${v} "${${v}}")
  endforeach()
  set(first 0)
  if(mo EQUAL 5)
    set(first -31)
  endif()
  math(EXPR minutes "(${first} + ${d} - 1) * 1440 + ${h} * 60 + ${m}")
  set(${out_var} ${minutes} PARENT_SCOPE)
endfunction()

# The values of variable var of a netCDF file decoded as dates by ncdump -t
# (its units), as minutes after June 1 00:00 (e2e_minutes); NCDUMP must be
# set. A variable that cannot be read or decoded gives "bad".
function(e2e_decoded_minutes file var out_var)
  execute_process(COMMAND ${NCDUMP} -t -v ${var} ${file} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE rc ERROR_QUIET)
  set(result "")
  if(rc EQUAL 0 AND dump MATCHES "\ndata:\n(.*)")
    string(REGEX MATCH "\n ${var} = ([^;]*);" found "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "\"[^\"]*\"" dates "${CMAKE_MATCH_1}")
    foreach(q IN LISTS dates)
      string(REPLACE "\"" "" q "${q}")
      e2e_minutes("${q}" m)
      list(APPEND result ${m})
    endforeach()
  endif()
  if(result STREQUAL "")
    set(result bad)
  endif()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()
