# Run after a test executable links (cmake -P): lists its tests and writes one ctest test per
# suite (test fixture), which runs that suite's tests in one process. A process per test cost
# more than most tests themselves: loading the libraries, and under the sanitizers setting up
# their shadow memory and scanning for leaks at exit, took 0.13 s of CPU (0.5 s sanitized) for
# a test that does nothing.
#
#   -D EXE=<executable> -D TARGET=<name> -D OUT=<file> -D WORKDIR=<dir> -D LABELS=<labels>
#   -D ENVIRONMENT=<VAR=value;...> -D SERIAL=<suite,...> -D NO_LEAK_CHECK=<suite,...>
#
# A ctest test is named <target>/<suite>: two executables may hold suites of the same name.
# A suite of one test keeps the per-test timeout and is reported skipped when its test skips;
# a longer suite gets more time, and the skip mark is left off it (ctest's skip pattern would
# hide a failing neighbour), so its skipped tests show only in its output. A suite in SERIAL
# runs while no other test does.
foreach(var EXE TARGET OUT WORKDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "TestSuites.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${result}):\n${listing}${errors}")
endif()

# "Suite.\n  TestA\n  TestB\nNext.\n  TestC": a suite's line starts in column one and ends
# with a dot; its tests are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [A-Za-z_]" AND NOT suite STREQUAL "")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()
if(suites STREQUAL "")
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} lists no tests:\n${listing}")
endif()

string(REPLACE "," ";" SERIAL "${SERIAL}")
string(REPLACE "," ";" NO_LEAK_CHECK "${NO_LEAK_CHECK}")
set(text "")
foreach(suite IN LISTS suites)
  set(count ${count_${suite}})
  set(name "${TARGET}/${suite}")
  string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
  if(count GREATER 1)
    # Each test had two minutes of its own; a suite gets that plus half a minute a test, up
    # to ten minutes.
    math(EXPR timeout "120 + 30 * (${count} - 1)")
    if(timeout GREATER 600)
      set(timeout 600)
    endif()
    set(skip "")
  else()
    set(timeout 120)
    set(skip " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  list(FIND SERIAL "${suite}" serial_at)
  if(serial_at GREATER -1)
    string(APPEND skip " RUN_SERIAL TRUE")
  endif()
  set(environment "${ENVIRONMENT}")
  list(FIND NO_LEAK_CHECK "${suite}" no_leak_at)
  if(no_leak_at GREATER -1)
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
  endif()
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${timeout}${skip}"
    " LABELS [==[${LABELS}]==] ENVIRONMENT [==[${environment}]==])\n")
endforeach()

# Written only when it changed, so that a relink with the same tests leaves ctest's file be.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
