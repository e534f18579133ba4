# Runs bench/run_benchmarks.sh on a tiny grid-channel domain with two copies
# of its 1-process run allowed less memory than one takes: the script must
# start neither, end normally and print its table with a row saying the
# copies were skipped (copies beyond the machine's memory were killed and
# took the whole table with them).
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND bash ${SCRIPT} --tavren ${TAVREN} --make-domain ${MAKE_DOMAIN}
    --mpiexec ${MPIEXEC} --cache ${DIR} --procs 1 --grid 64 --reaches none --copies 2 --copies-memory 1
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "run_benchmarks.sh failed (${rc})\n${out}\n${err}")
endif()
foreach(row IN ITEMS "grid-64 +4096 +- +1 +[-0-9.e+]+ "
    "grid-64 +2 skipped: about [0-9]+ MB needed, 1 MB allowed")
  if(NOT out MATCHES "\n${row}")
    message(FATAL_ERROR "no table row matching '${row}' in\n${out}\n${err}")
  endif()
endforeach()
file(GLOB left ${DIR}/runs/*)
if(left)
  message(FATAL_ERROR "run directories left behind: ${left}")
endif()
file(REMOVE_RECURSE ${DIR})
