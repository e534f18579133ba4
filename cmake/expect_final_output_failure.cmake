# A run whose last output cannot be published: a directory holds the name
# of the channel file of its last output time, so the rename that publishes
# it fails on the I/O process's write-behind worker, found only at the end of
# the run. The run must stop with the writer's message naming the file and a
# non-zero status, and no process may print the success line first: a script
# that looks for it in any diagnostic file would take the run for a good one.
# No temporary is left.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR} "")
e2e_set_key(${DIR}/namelist.tavren KHOUR 2)
set(last 201506010200.CHRTOUT_DOMAIN1)
file(MAKE_DIRECTORY ${DIR}/${last})

separate_arguments(pre UNIX_COMMAND "${PREFLAGS}")
execute_process(COMMAND ${MPIEXEC} ${NPFLAG} 3 ${pre} ${TAVREN}
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "")
if(rc EQUAL 0)
  string(APPEND report "the run ended with status 0\n")
endif()
file(READ ${DIR}/diag_hydro.00000 diag)
if(NOT diag MATCHES "output_chrt: writing \"${last}\" failed")
  string(APPEND report "no writer's message naming ${last} in diag_hydro.00000\n")
endif()
file(GLOB diags ${DIR}/diag_hydro.*)
list(LENGTH diags n)
if(NOT n EQUAL 3)
  string(APPEND report "${n} diagnostic files, not 3\n")
endif()
foreach(f IN LISTS diags)
  file(READ ${f} text)
  if(text MATCHES "The model finished successfully")
    get_filename_component(name ${f} NAME)
    string(APPEND report "${name} reports success\n")
  endif()
endforeach()
if("${out}" MATCHES "The model finished successfully")
  string(APPEND report "standard output reports success\n")
endif()
file(GLOB_RECURSE left RELATIVE ${DIR} ${DIR}/*.part*)
if(left)
  string(APPEND report "temporaries left: ${left}\n")
endif()
if(report)
  message(FATAL_ERROR "${report}\nstatus ${rc}\n${out}\n${err}\n${diag}")
endif()
file(REMOVE_RECURSE ${DIR})
message(STATUS "the failed last output stopped the run, and no process reported success")
