# Run after each test program's link (qev_test): lists a GoogleTest program's cases
# and registers one ctest test per suite, which runs that suite's cases in one process. Starting a
# sanitizer-built program and its fixtures once per suite instead of once per case is most of what
# the tests cost; a suite whose cases need a process each is marked by the program (CASES mode).
#   -D EXE=program  -D OUT=file to write  -D LABEL=  -D TIMEOUT=per case  -D PROCESSORS=
#   -D RESOURCE_LOCK=lock name or empty  -D MODE=SUITES|CASES
#   -D CASE_SUITES=suites run case by case, comma-separated
#   -D WORKDIR=
cmake_minimum_required(VERSION 3.25)
# A listing allocates and leaves: no leak check at its exit (set here rather than by a wrapper
# process around the script, one process less for every test program the build links).
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  string(REPLACE "\n" "\n    " listing "    ${listing}\n    ${err}")
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${rc}):\n${listing}")
endif()
string(REPLACE "," ";" CASE_SUITES "${CASE_SUITES}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
    set(cases_${suite})
  elseif(line MATCHES "^  ([^ ]+)" AND suite)
    set(case "${CMAKE_MATCH_1}")
    # Disabled cases are not run, as before.
    if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
      list(APPEND cases_${suite} "${case}")
    endif()
  endif()
endforeach()

# Tests that hold a lock run one at a time with the others that hold it.
set(lock "")
if(RESOURCE_LOCK)
  set(lock " RESOURCE_LOCK [==[${RESOURCE_LOCK}]==]")
endif()
set(script "")
foreach(s IN LISTS suites)
  if(count_${s} EQUAL 0)
    continue()
  endif()
  set(per_case FALSE)
  if(MODE STREQUAL "CASES" OR s IN_LIST CASE_SUITES)
    set(per_case TRUE)
  endif()
  if(per_case)
    set(names)
    foreach(c IN LISTS cases_${s})
      list(APPEND names "${s}.${c}")
    endforeach()
    set(each_timeout ${TIMEOUT})
  else()
    set(names "${s}.*")
    # The limit of a case, for each case, up to a limit that still ends a hung run in time.
    math(EXPR each_timeout "${TIMEOUT} * ${count_${s}}")
    if(each_timeout GREATER 1500)
      set(each_timeout 1500)
    endif()
  endif()
  foreach(n IN LISTS names)
    if(per_case)
      set(tname "${n}")
    else()
      set(tname "${s}")
    endif()
    string(APPEND script
      "add_test([==[${tname}]==] [==[${EXE}]==] [==[--gtest_filter=${n}]==])\n"
      "set_tests_properties([==[${tname}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
      "LABELS [==[${LABEL}]==] TIMEOUT ${each_timeout} PROCESSORS ${PROCESSORS}${lock})\n")
  endforeach()
endforeach()
file(WRITE "${OUT}" "${script}")
