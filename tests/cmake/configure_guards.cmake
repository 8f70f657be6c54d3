# Checks that the configure step stops, naming the file, when the list of suites and the suite
# sources disagree: a suite named but missing (a misspelt name), a folder's tests.cmake missing, and
# a suite source that no tests.cmake names; and when a source includes another job folder's header. Each case configures a scratch copy of the project
# (without Qt and benchmarks, so that it takes a second or two) with one fault put in.
#
#   cmake -DSOURCE_DIR=<checkout> -DSCRATCH_DIR=<empty folder> -DGENERATOR=<generator>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> [-DTOOLCHAIN_FILE=<file> -DWINDOWS_PREFIX=<dir>]
#         -P configure_guards.cmake

foreach(variable SOURCE_DIR SCRATCH_DIR GENERATOR C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "configure_guards.cmake needs -D${variable}=...")
  endif()
endforeach()

# configure_with_fault(<case> <expected output regex> <CMake code that puts the fault in>)
function(configure_with_fault name expected fault)
  set(copy ${SCRATCH_DIR}/${name})
  file(REMOVE_RECURSE ${copy})
  file(MAKE_DIRECTORY ${copy})
  file(COPY ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/src ${SOURCE_DIR}/tests ${SOURCE_DIR}/resources
       DESTINATION ${copy})
  cmake_language(EVAL CODE "${fault}")
  # A cross build (Windows) configures its copies with the same toolchain and libraries.
  set(cross)
  if(TOOLCHAIN_FILE)
    set(cross -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DORVELLA_WINDOWS_PREFIX=${WINDOWS_PREFIX})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${copy}/build -G ${GENERATOR}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${cross}
            -DORVELLA_GUI=OFF -DORVELLA_BENCH=OFF -DORVELLA_TESTS=ON
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${name}: the configure step succeeded; it must stop.\n${output}")
  endif()
  # CMake wraps long messages; join the lines before matching.
  string(REGEX REPLACE "\n *" " " joined "${output}")
  if(NOT joined MATCHES "${expected}")
    message(FATAL_ERROR "${name}: the configure step stopped without naming the fault "
                        "(expected /${expected}/).\n${output}")
  endif()
  message(STATUS "${name}: the configure step stops as it should")
  file(REMOVE_RECURSE ${copy})
endfunction()

configure_with_fault(misspelt_suite
  "orvella_add_test\\(common no_such_suite\\).*tests/common/no_such_suite_test\\.cpp does not exist"
  [[file(APPEND ${copy}/tests/common/tests.cmake "orvella_add_test(common no_such_suite)\n")]])

configure_with_fault(missing_list_of_suites
  "tests/support/tests\\.cmake does not exist"
  [[file(REMOVE ${copy}/tests/support/tests.cmake)]])

configure_with_fault(unnamed_suite
  "tests/common/forgotten_test\\.cpp is not named in common/tests\\.cmake"
  [[file(WRITE ${copy}/tests/common/forgotten_test.cpp "")]])

configure_with_fault(job_reaching_into_another
  "src/time_series/reach\\.hpp includes portal_summary/prepare_vacancy\\.hpp"
  [[file(WRITE ${copy}/src/time_series/reach.hpp "#include \"portal_summary/prepare_vacancy.hpp\"\n")]])

configure_with_fault(shared_folder_reaching_into_a_job
  "src/common/reach\\.hpp includes monitoring/monitoring_input\\.hpp"
  [[file(WRITE ${copy}/src/common/reach.hpp "#include \"monitoring/monitoring_input.hpp\"\n")]])
