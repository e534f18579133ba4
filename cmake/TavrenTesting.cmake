# Test registration helpers.
#
# tavren_add_gtest(NAME SOURCES... LIBS... [LABELS...] [fixtures])
#   a serial GoogleTest program, registered as one CTest test and once more
#   with its tests shuffled (NAME_shuffled).
# tavren_add_mpi_gtest(NAME SOURCES... LIBS... [NPROCS 1 2 3 4] [LABELS...] [fixtures])
#   a GoogleTest program run under mpiexec, registered once per process count
#   (NAME_npN) and once more per count with its tests shuffled
#   (NAME_npN_shuffled), with the settings this machine needs (root,
#   oversubscription, no core binding under ctest -j, a launcher timeout below
#   the CTest timeout).
#
# Fixtures, declared once per test program; relative paths are taken from
# tests/fixtures/:
#   CDL a.cdl ...    turned into a.nc by ncgen at build time
#   FILES f ...      text fixtures (namelists, tables) copied as they are
#   CASES dir ...    case directories copied whole, under their own names
# Each program runs in its own working directory,
# <build>/tests/work/NAME, which holds its fixtures: a test opens "a.nc",
# "f" or "dir/..." by these names.
#
# Every program links the test support library (tests/support/): a serial
# program over support/ alone gets a main that resets support's modules before
# each test; a program over the model libraries a main that resets every
# module; an MPI program a main that starts MPI through mpp_land_init and
# resets every module and the start-up before each test.

set(TAVREN_MPI_TEST_ENV
  OMPI_ALLOW_RUN_AS_ROOT=1
  OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  OMPI_MCA_rmaps_base_oversubscribe=1
  OMPI_MCA_hwloc_base_binding_policy=none
  HWLOC_COMPONENTS=-gl,-opencl
  MPIEXEC_TIMEOUT=240
  GTEST_COLOR=no)

# The seed of the shuffled variants: fixed, so that a failing order can be
# run again (--gtest_shuffle --gtest_random_seed=<seed>).
set(TAVREN_SHUFFLE_SEED 2027)
set(TAVREN_MODEL_LIBS parallel config io routing extension forcing driver)

# Fixture keywords shared by both helpers.
set(TAVREN_FIXTURE_KEYWORDS CDL FILES CASES)

function(tavren_resolve_fixture out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${PROJECT_SOURCE_DIR}/tests/fixtures/${path}" PARENT_SCOPE)
  endif()
endfunction()

# Makes the working directory of test program NAME and the build steps that
# fill it with its fixtures; sets WORKDIR_VAR to the directory.
function(tavren_test_fixtures name workdir_var)
  cmake_parse_arguments(F "" "" "${TAVREN_FIXTURE_KEYWORDS}" ${ARGN})
  set(work ${PROJECT_BINARY_DIR}/tests/work/${name})
  file(MAKE_DIRECTORY ${work})
  set(outputs)
  foreach(cdl IN LISTS F_CDL)
    tavren_resolve_fixture(src ${cdl})
    get_filename_component(stem ${src} NAME_WE)
    add_custom_command(OUTPUT ${work}/${stem}.nc
      COMMAND ${NCGEN_EXECUTABLE} -o ${work}/${stem}.nc ${src}
      DEPENDS ${src} VERBATIM)
    list(APPEND outputs ${work}/${stem}.nc)
  endforeach()
  foreach(f IN LISTS F_FILES)
    tavren_resolve_fixture(src ${f})
    get_filename_component(base ${src} NAME)
    add_custom_command(OUTPUT ${work}/${base}
      COMMAND ${CMAKE_COMMAND} -E copy ${src} ${work}/${base}
      DEPENDS ${src} VERBATIM)
    list(APPEND outputs ${work}/${base})
  endforeach()
  foreach(d IN LISTS F_CASES)
    tavren_resolve_fixture(src ${d})
    get_filename_component(base ${src} NAME)
    file(GLOB_RECURSE case_files CONFIGURE_DEPENDS ${src}/*)
    add_custom_command(OUTPUT ${work}/${base}.copied
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}/${base}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${src} ${work}/${base}
      COMMAND ${CMAKE_COMMAND} -E touch ${work}/${base}.copied
      DEPENDS ${case_files} VERBATIM)
    list(APPEND outputs ${work}/${base}.copied)
  endforeach()
  # Names used twice in one program would overwrite each other.
  set(seen)
  foreach(o IN LISTS outputs)
    if(o IN_LIST seen)
      message(FATAL_ERROR "${name}: fixture ${o} declared twice")
    endif()
    list(APPEND seen ${o})
  endforeach()
  if(outputs)
    add_custom_target(${name}_fixtures DEPENDS ${outputs})
    add_dependencies(${name} ${name}_fixtures)
  endif()
  set(${workdir_var} ${work} PARENT_SCOPE)
endfunction()

function(tavren_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;${TAVREN_FIXTURE_KEYWORDS}" ${ARGN})
  set(over_model FALSE)
  foreach(lib IN LISTS T_LIBS)
    if(lib IN_LIST TAVREN_MODEL_LIBS)
      set(over_model TRUE)
    endif()
  endforeach()
  if(over_model)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/model_gtest_main.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tavren_test_support_model)
  else()
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/gtest_main.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} tavren_test_support)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  tavren_test_fixtures(${name} work CDL ${T_CDL} FILES ${T_FILES} CASES ${T_CASES})
  set(labels unit ${T_LABELS})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${work})
  add_test(NAME ${name}_shuffled
    COMMAND ${name} --gtest_shuffle --gtest_random_seed=${TAVREN_SHUFFLE_SEED}
    WORKING_DIRECTORY ${work})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
  set_tests_properties(${name}_shuffled PROPERTIES LABELS "${labels};shuffle" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endfunction()

function(tavren_add_mpi_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;NPROCS;LABELS;${TAVREN_FIXTURE_KEYWORDS}" ${ARGN})
  if(NOT T_NPROCS)
    set(T_NPROCS 1 2 3 4)
  endif()
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/mpi_gtest_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} tavren_test_support_model
                        GTest::gtest GTest::gmock MPI::MPI_CXX)
  tavren_test_fixtures(${name} work CDL ${T_CDL} FILES ${T_FILES} CASES ${T_CASES})
  set(labels mpi ${T_LABELS})
  foreach(np IN LISTS T_NPROCS)
    set(run ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} ${np} ${MPIEXEC_PREFLAGS}
            $<TARGET_FILE:${name}> ${MPIEXEC_POSTFLAGS})
    add_test(NAME ${name}_np${np} COMMAND ${run} WORKING_DIRECTORY ${work})
    add_test(NAME ${name}_np${np}_shuffled
      COMMAND ${run} --gtest_shuffle --gtest_random_seed=${TAVREN_SHUFFLE_SEED}
      WORKING_DIRECTORY ${work})
    set_tests_properties(${name}_np${np} PROPERTIES LABELS "${labels}" TIMEOUT 300
      PROCESSORS ${np} ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
    set_tests_properties(${name}_np${np}_shuffled PROPERTIES LABELS "${labels};shuffle"
      TIMEOUT 300 PROCESSORS ${np} ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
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
