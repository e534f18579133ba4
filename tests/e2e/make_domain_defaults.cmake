# make_domain lists its keys, and its defaults write a domain that runs:
# see cmake/expect_make_domain_defaults.cmake.
add_test(NAME make_domain_defaults_run
  COMMAND ${CMAKE_COMMAND}
    -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
    "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/make_domain_defaults
    -P ${PROJECT_SOURCE_DIR}/cmake/expect_make_domain_defaults.cmake)
set_tests_properties(make_domain_defaults_run PROPERTIES LABELS "e2e" TIMEOUT 300
  PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")

# run-example.sh refuses a bad argument before it installs, builds or
# removes anything (hours=0 once deleted the previous run directory).
find_program(TAVREN_BASH bash)
if(TAVREN_BASH)
  set(run_example_bad_args "hours=0" "hours=twelve" "hours=10001" "gird")
  foreach(a IN LISTS run_example_bad_args)
    string(MAKE_C_IDENTIFIER "${a}" id)
    add_test(NAME run_example_refuses_${id}
      COMMAND ${TAVREN_BASH} ${PROJECT_SOURCE_DIR}/scripts/run-example.sh ${a})
    # The usage line comes just before its exit 2; nothing of the install,
    # the build or the run may show.
    set_tests_properties(run_example_refuses_${id} PROPERTIES LABELS "unit" TIMEOUT 30
      PASS_REGULAR_EXPRESSION "usage: bash scripts/run-example.sh"
      FAIL_REGULAR_EXPRESSION "apt-get|Installing|Building|Running tavren")
  endforeach()
endif()
