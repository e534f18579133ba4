# Runs CMD; succeeds only when it exits non-zero and its output matches EXPECT.
execute_process(COMMAND ${CMD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "expected a failing exit status, got 0\n--- stdout\n${out}\n--- stderr\n${err}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}' (exit ${rc})\n--- stdout\n${out}\n--- stderr\n${err}")
endif()
message(STATUS "exit ${rc}, message found")
