# Test registration helpers.
#
# tavren_add_gtest(NAME SOURCES... LIBS... [LABELS...])
#   a serial GoogleTest program, registered as one CTest test.
# tavren_add_mpi_gtest(NAME SOURCES... LIBS... [NPROCS 1 2 3 4] [LABELS...])
#   a GoogleTest program whose main starts MPI, registered once per process count
#   and run under mpiexec with the settings this machine needs (root, oversubscription,
#   no core binding under ctest -j, a launcher timeout below the CTest timeout).

set(TAVREN_MPI_TEST_ENV
  OMPI_ALLOW_RUN_AS_ROOT=1
  OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  OMPI_MCA_rmaps_base_oversubscribe=1
  OMPI_MCA_hwloc_base_binding_policy=none
  HWLOC_COMPONENTS=-gl,-opencl
  MPIEXEC_TIMEOUT=240
  GTEST_COLOR=no)

function(tavren_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(labels unit ${T_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endfunction()

function(tavren_add_mpi_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;NPROCS;LABELS" ${ARGN})
  if(NOT T_NPROCS)
    set(T_NPROCS 1 2 3 4)
  endif()
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/mpi_gtest_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock MPI::MPI_CXX)
  foreach(np IN LISTS T_NPROCS)
    add_test(NAME ${name}_np${np}
      COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} ${np} ${MPIEXEC_PREFLAGS}
              $<TARGET_FILE:${name}> ${MPIEXEC_POSTFLAGS}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set(labels mpi ${T_LABELS})
    set_tests_properties(${name}_np${np} PROPERTIES LABELS "${labels}" TIMEOUT 300
      PROCESSORS ${np} ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
  endforeach()
endfunction()

# tavren_ncgen(TARGET_VAR CDL OUT): turns a CDL fixture into a netCDF file at build time.
function(tavren_ncgen out_var cdl out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${NCGEN_EXECUTABLE} -o ${out} ${cdl}
    DEPENDS ${cdl} VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

# tavren_add_fatal_test(NAME COMMAND cmd args... EXPECT regex [NPROCS n] [WORKING_DIRECTORY dir]
#                       [FILE f FILE_EXPECT regex])
#   runs the command (under mpiexec when NPROCS is given) and passes only when it
#   exits non-zero, its standard output or error matches EXPECT and, when FILE is
#   given, that file (relative to the working directory) matches FILE_EXPECT.
function(tavren_add_fatal_test name)
  cmake_parse_arguments(T "" "EXPECT;NPROCS;WORKING_DIRECTORY;FILE;FILE_EXPECT" "COMMAND" ${ARGN})
  set(cmd ${T_COMMAND})
  if(T_NPROCS)
    set(cmd ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} ${T_NPROCS} ${MPIEXEC_PREFLAGS} ${cmd})
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  string(REPLACE ";" "|" cmd_arg "${cmd}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DCMD=${cmd_arg}" "-DEXPECT=${T_EXPECT}"
            "-DFILE=${T_FILE}" "-DFILE_EXPECT=${T_FILE_EXPECT}"
            -P ${PROJECT_SOURCE_DIR}/cmake/expect_fatal.cmake
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES LABELS "e2e" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endfunction()

# tavren_add_output_test(NAME COMMAND cmd args... EXPECT regex COUNT n [NPROCS n])
#   runs the command and passes only when it exits 0 and exactly n lines of its
#   standard output match the regex.
function(tavren_add_output_test name)
  cmake_parse_arguments(T "" "EXPECT;COUNT;NPROCS" "COMMAND" ${ARGN})
  set(cmd ${T_COMMAND})
  if(T_NPROCS)
    set(cmd ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} ${T_NPROCS} ${MPIEXEC_PREFLAGS} ${cmd})
  endif()
  string(REPLACE ";" "|" cmd_arg "${cmd}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DCMD=${cmd_arg}" "-DEXPECT=${T_EXPECT}" "-DCOUNT=${T_COUNT}"
            -P ${PROJECT_SOURCE_DIR}/cmake/expect_output.cmake)
  set_tests_properties(${name} PROPERTIES LABELS "e2e" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endfunction()
