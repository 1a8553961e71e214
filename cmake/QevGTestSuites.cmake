# Run after each test program's link (qev_test): lists a GoogleTest program's cases and registers
# its ctest tests. Starting a sanitizer-built program and ending it (its loader, its leak check) is
# about half a CPU-second, more than most suites' own cases cost: so the program's short suites run
# together, several in one process (one test named <program>:<suite>,<suite>,...), and each long
# suite runs in a process of its own (one test named after the suite), so that a parallel run
# still spreads them. A suite whose cases need a process each (MODE CASES, CASE_SUITES) has one
# test per case (<suite>.<case>); a suite that needs a process of its own (ALONE_SUITES) one test.
#   -D EXE=program  -D PROGRAM=its target name  -D OUT=file to write  -D LABEL=
#   -D TIMEOUT=per case  -D PROCESSORS=  -D RESOURCE_LOCK=lock name or empty  -D MODE=SUITES|CASES
#   -D CASE_SUITES=suites run case by case, comma-separated
#   -D ALONE_SUITES=suites that run in a process of their own, comma-separated
#   -D COSTS=seconds of each test of an earlier run (tools/test-costs.txt: name, runs, seconds)
#   -D GROUP_UNDER=seconds: suites that took less share a process
#   -D GROUP_BOUND=seconds: the most a shared process's suites took together
#   -D WORKDIR=  -D ISOLATED=the program every test runs under (tools/testsupport/bin/isolated)
cmake_minimum_required(VERSION 3.25)
# A listing allocates and leaves: no leak check at its exit (set here rather than by a wrapper
# process around the script, one process less for every test program the build links), and no
# allocation stacks or quarantine of freed blocks, which only a report would use (a start touches
# about a sixth fewer pages, about 8 % less CPU).
set(ENV{ASAN_OPTIONS} "detect_leaks=0:malloc_context_size=0:quarantine_size_mb=0")
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  string(REPLACE "\n" "\n    " listing "    ${listing}\n    ${err}")
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${rc}):\n${listing}")
endif()
string(REPLACE "," ";" CASE_SUITES "${CASE_SUITES}")
string(REPLACE "," ";" ALONE_SUITES "${ALONE_SUITES}")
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
foreach(s IN LISTS CASE_SUITES ALONE_SUITES)
  if(NOT s IN_LIST suites)
    message(FATAL_ERROR "${EXE} has no test suite ${s} (named to run apart from its others)")
  endif()
endforeach()

# Whether each suite may share a process, from the earlier run: a suite with a test of its own by
# that test's time (under GROUP_UNDER); a suite that shared a process, yes, and it shares it with
# the same suites again while they all still may, so that the names of the earlier run's tests
# (and their durations, by which ctest starts the longest first) still hold. A shared process that
# took more than twice GROUP_BOUND, or one of whose suites is gone or must now run apart, is
# parted: its other suites count an equal part of its time each. A suite the run did not know (a
# new one) counts as too long to share a process: it runs alone until a run has timed it.
set(under_ms 0)
set(bound_ms 0)
if(GROUP_UNDER)
  math(EXPR under_ms "${GROUP_UNDER} * 1000")
endif()
if(GROUP_BOUND)
  math(EXPR bound_ms "${GROUP_BOUND} * 1000")
endif()
set(earlier_groups)
if(COSTS AND EXISTS "${COSTS}" AND under_ms GREATER 0)
  file(STRINGS "${COSTS}" rows REGEX "^[^ ]+ [0-9]+ [0-9.]+$")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^ ]+) [0-9]+ ([0-9]+)(\\.([0-9]*))?$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(SUBSTRING "${CMAKE_MATCH_4}000" 0 3 frac)
    math(EXPR ms "${CMAKE_MATCH_2} * 1000 + 1${frac} - 1000")
    if(name MATCHES "^${PROGRAM}:(.+)$")
      set(g "${CMAKE_MATCH_1}")
      math(EXPR most "2 * ${bound_ms}")
      if(ms LESS_EQUAL most)
        list(APPEND earlier_groups "${g}")
      endif()
      # Parted or not, each of its suites took about an equal part of it.
      string(REPLACE "," ";" members "${g}")
      list(LENGTH members n)
      math(EXPR share "${ms} / ${n}")
      foreach(m IN LISTS members)
        if(DEFINED count_${m})
          set(share_${m} ${share})
        endif()
      endforeach()
    elseif(DEFINED count_${name})
      # Suites of the same name in other programs have tests of the same name: the longest counts.
      if(NOT DEFINED own_${name} OR ms GREATER own_${name})
        set(own_${name} ${ms})
      endif()
    endif()
  endforeach()
endif()
foreach(s IN LISTS suites)
  if(DEFINED own_${s})
    set(cost_${s} ${own_${s}})
  elseif(DEFINED share_${s})
    set(cost_${s} ${share_${s}})
  endif()
endforeach()
# May the suite share a process: it has cases, it runs them in one process, and it is short.
foreach(s IN LISTS suites)
  set(small_${s} FALSE)
  if(count_${s} GREATER 0 AND NOT MODE STREQUAL "CASES" AND NOT s IN_LIST CASE_SUITES AND
     NOT s IN_LIST ALONE_SUITES AND DEFINED cost_${s} AND cost_${s} LESS under_ms)
    set(small_${s} TRUE)
  endif()
endforeach()
foreach(g IN LISTS earlier_groups)
  string(REPLACE "," ";" members "${g}")
  set(whole TRUE)
  foreach(m IN LISTS members)
    if(NOT DEFINED count_${m} OR NOT count_${m} GREATER 0 OR MODE STREQUAL "CASES" OR
       m IN_LIST CASE_SUITES OR m IN_LIST ALONE_SUITES)
      set(whole FALSE)
    endif()
  endforeach()
  if(whole)
    foreach(m IN LISTS members)
      set(small_${m} TRUE)
      set(group_of_${m} "${g}")
    endforeach()
  endif()
endforeach()

# Tests that hold a lock run one at a time with the others that hold it.
set(lock "")
if(RESOURCE_LOCK)
  set(lock " RESOURCE_LOCK [==[${RESOURCE_LOCK}]==]")
endif()
set(script "")
# One test: its name, its gtest filter and the number of cases it runs (0: one case, by itself).
function(add_one tname filter cases)
  # The limit of a case, for each case, up to a limit that still ends a hung run in time; a case
  # by itself has its own limit.
  set(limit ${TIMEOUT})
  if(cases GREATER 0)
    math(EXPR limit "${TIMEOUT} * ${cases}")
    if(limit GREATER 1500)
      set(limit 1500)
    endif()
  endif()
  string(APPEND script
    "add_test([==[${tname}]==] [==[${ISOLATED}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${tname}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
    "LABELS [==[${LABEL}]==] TIMEOUT ${limit} PROCESSORS ${PROCESSORS}${lock})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
# Suites that share one process: a test named after the program and its suites.
function(add_group members)
  list(LENGTH members n)
  set(cases 0)
  foreach(m IN LISTS members)
    math(EXPR cases "${cases} + ${count_${m}}")
  endforeach()
  if(n EQUAL 1)
    add_one("${members}" "${members}.*" ${cases})
  else()
    list(JOIN members "," tname)
    list(JOIN members ".*:" filter)
    add_one("${PROGRAM}:${tname}" "${filter}.*" ${cases})
  endif()
  set(script "${script}" PARENT_SCOPE)
endfunction()

# The new short suites share processes in the program's own order (the order gtest runs them in),
# in runs of suites that took at most GROUP_BOUND together.
set(group)
set(group_ms 0)
foreach(s IN LISTS suites)
  if(count_${s} EQUAL 0)
    continue()
  endif()
  if(MODE STREQUAL "CASES" OR s IN_LIST CASE_SUITES)
    foreach(c IN LISTS cases_${s})
      add_one("${s}.${c}" "${s}.${c}" 0)
    endforeach()
  elseif(NOT small_${s})
    add_one("${s}" "${s}.*" ${count_${s}})
  elseif(DEFINED group_of_${s})
    string(REPLACE "," ";" members "${group_of_${s}}")
    list(GET members 0 first)
    if(s STREQUAL first)
      add_group("${members}")
    endif()
  else()
    math(EXPR sum "${group_ms} + ${cost_${s}}")
    if(sum GREATER bound_ms AND group)
      add_group("${group}")
      set(group)
      set(sum ${cost_${s}})
    endif()
    list(APPEND group "${s}")
    set(group_ms ${sum})
  endif()
endforeach()
if(group)
  add_group("${group}")
endif()
file(WRITE "${OUT}" "${script}")
