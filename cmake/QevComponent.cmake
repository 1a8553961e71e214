# Helpers that make a component "a library named after its folder + its tests in tests/".
include_guard(GLOBAL)
set(QEV_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QevGTestSuites.cmake)
# Every test program's ctest tests run under it: a temporary folder and Win32 name space of their own,
# removed when the test ends.
set(QEV_TEST_ISOLATED ${CMAKE_CURRENT_LIST_DIR}/../tools/testsupport/bin/isolated)
cmake_path(NORMAL_PATH QEV_TEST_ISOLATED)
# A test program's suites that took less than GROUP_UNDER seconds in the sanitizer run of
# tools/test-costs.txt share a process, up to GROUP_BOUND seconds together (0: every suite alone).
set(QEV_TEST_GROUP_UNDER 3 CACHE STRING "Seconds under which a test suite shares a process with others")
set(QEV_TEST_GROUP_BOUND 15 CACHE STRING "Most seconds of the suites that share a process")

# qev_add_subdirs([dir...]): add each listed folder (or, with no arguments, every immediate
# subfolder) that has a CMakeLists.txt.
function(qev_add_subdirs)
  set(dirs ${ARGN})
  if(NOT dirs)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    set(dirs ${children})
  endif()
  foreach(d IN LISTS dirs)
    if(NOT d STREQUAL "tests" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# The component's name is its folder relative to the source root, e.g. "sharehost/ipc"; the target
# replaces '/' by '_' (sharehost_ipc).
function(qev_component_name out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out}_LABEL ${rel} PARENT_SCOPE)
  string(REPLACE "/" "_" tgt "${rel}")
  set(${out} ${tgt} PARENT_SCOPE)
endfunction()

# qev_unity_batches(target size [file...]): the target compiles in batches of `size` files, one
# compiler run each; the listed files (relative to the source root) compile on their own, because
# they define a name a neighbour defines too or need what a batch would change.
function(qev_unity_batches target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  foreach(alone IN LISTS ARGN)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${alone}")
      set_source_files_properties("${CMAKE_SOURCE_DIR}/${alone}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# qev_component(
#   [SHARED]                      a shared library (stand-ins with process-wide state): symbols are
#                                 hidden unless a public header exports them, found via $ORIGIN
#   [NAME target]                 default: folder path with '/' -> '_'
#   [SOURCES ...]                 default: *.cpp *.c in the folder and in src/ (recursively)
#   [PUBLIC_INCLUDE ...]          default: the folder itself and include/ when present
#   [DEPS ...]                    public link dependencies
#   [PRIVATE_DEPS ...]
#   [TEST_DEPS ...]               extra libraries for the tests
#   [TEST_SOURCES ...]            default: tests/*.cpp
#   [TEST_PROCESSORS n]           processors each test case occupies (see qev_test)
#   [TEST_TIMEOUT s]              limit of each test case (default 120 s)
#   [TEST_CASES]                  one process per test case (see qev_test)
#   [TEST_CASE_SUITES suite...]   one process per case of the named suites (see qev_test)
#   [TEST_ALONE_SUITES suite...]  a process of its own for each named suite (see qev_test)
#   [TEST_ONCE_SUITES suite...]   suites whose set-up the platform allows once per process (see qev_test)
# )
# Creates the library (static unless SHARED) and, when tests exist, one GoogleTest program
# <target>_tests whose cases carry the ctest label of the folder.
function(qev_component)
  cmake_parse_arguments(C "SHARED;TEST_CASES" "NAME;TEST_PROCESSORS;TEST_TIMEOUT" "SOURCES;PUBLIC_INCLUDE;DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_SOURCES;TEST_CASE_SUITES;TEST_ALONE_SUITES;TEST_ONCE_SUITES" ${ARGN})
  qev_component_name(auto)
  if(NOT C_NAME)
    set(C_NAME ${auto})
  endif()
  if(NOT C_SOURCES)
    file(GLOB C_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    file(GLOB_RECURSE src_sources CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
    list(APPEND C_SOURCES ${src_sources})
  endif()
  if(NOT C_PUBLIC_INCLUDE)
    set(C_PUBLIC_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
      list(APPEND C_PUBLIC_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
  endif()
  if(C_SHARED)
    add_library(${C_NAME} SHARED ${C_SOURCES})
    # One copy per process: only what the public headers export is visible, so nothing inside can
    # be interposed by a module's own symbol of the same name; missing dependencies fail the link.
    set_target_properties(${C_NAME} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
    # clang leaves its sanitizer runtimes to the program, so a sanitized library of the clang
    # (fuzz) build has undefined runtime names by design.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_link_options(${C_NAME} PRIVATE "LINKER:--no-undefined")
    endif()
    set_property(GLOBAL APPEND PROPERTY QEV_SHARED_COMPONENTS ${C_NAME})
    qev_check_exported_headers(${C_NAME} ${C_PUBLIC_INCLUDE})
    install(TARGETS ${C_NAME} LIBRARY DESTINATION lib)
  else()
    add_library(${C_NAME} STATIC ${C_SOURCES})
  endif()
  # With QEV_SANITIZE_O0_LIBS a library of the sanitizer tree compiles unoptimised like the tests
  # (-Og costs about half as much again), unless it is named in QEV_SANITIZE_OPTIMISED: code whose
  # tests are bound by its own computing (composition, drawing), where -Og pays back its compile.
  # Off by default: measured on the whole tree, the tests pay back more than the compile saves.
  if(QEV_SANITIZE AND QEV_SANITIZE_O0_LIBS AND NOT C_NAME IN_LIST QEV_SANITIZE_OPTIMISED)
    target_compile_options(${C_NAME} PRIVATE -O0)
  endif()
  target_include_directories(${C_NAME} PUBLIC ${C_PUBLIC_INCLUDE})
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} Threads::Threads PRIVATE ${C_PRIVATE_DEPS})
  if(QEV_UNITY_LIBS GREATER 0 AND NOT C_NAME IN_LIST QEV_UNITY_LIBS_EXCEPT)
    qev_unity_batches(${C_NAME} ${QEV_UNITY_LIBS} ${QEV_UNITY_LIBS_ALONE})
  endif()

  if(QEV_BUILD_TESTS)
    if(NOT C_TEST_SOURCES)
      file(GLOB C_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    endif()
    if(C_TEST_SOURCES)
      set(cases)
      if(C_TEST_CASES)
        set(cases CASES)
      endif()
      if(C_TEST_CASE_SUITES)
        list(APPEND cases CASE_SUITES ${C_TEST_CASE_SUITES})
      endif()
      if(C_TEST_ALONE_SUITES)
        list(APPEND cases ALONE_SUITES ${C_TEST_ALONE_SUITES})
      endif()
      if(C_TEST_ONCE_SUITES)
        list(APPEND cases ONCE_SUITES ${C_TEST_ONCE_SUITES})
      endif()
      qev_test(${C_NAME}_tests LABEL ${auto_LABEL} SOURCES ${C_TEST_SOURCES}
               DEPS ${C_NAME} ${C_TEST_DEPS} PROCESSORS ${C_TEST_PROCESSORS} TIMEOUT ${C_TEST_TIMEOUT}
               ${cases})
    endif()
  endif()
endfunction()

# A shared component exports what its public headers declare: each header that declares anything
# wraps it in "#pragma GCC visibility push(default)" ... "pop". A header without it would leave its
# names hidden and fail only at the users' link, so it fails here, with the remedy.
function(qev_check_exported_headers target)
  foreach(dir IN LISTS ARGN)
    # An include/ tree whole; the component's own folder only at its top (not its src/ or tests/).
    if(dir MATCHES "/include$")
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.hpp)
    else()
      file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.hpp)
    endif()
    foreach(h IN LISTS headers)
      file(READ ${h} text)
      if(NOT text MATCHES "#pragma GCC visibility push\\(default\\)")
        # Only comments, preprocessor lines and blank lines (an umbrella header) need nothing.
        file(STRINGS ${h} lines REGEX "^[ \t]*[^ \t#/]")
        if(lines)
          message(FATAL_ERROR "${h}: a public header of the shared library ${target} must export its "
            "declarations: put '#pragma GCC visibility push(default)' after its includes and "
            "'#pragma GCC visibility pop' at its end (see platform/README.md).")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# qev_test(name LABEL label SOURCES ... DEPS ... [TIMEOUT s] [PROCESSORS n] [RESOURCE_LOCK name] [CASES]
#          [CASE_SUITES suite...] [ALONE_SUITES suite...]): a GoogleTest program registered suite by
# suite: the cases of a suite run in one process, in order, and the program's short suites share a
# process (by the durations of tools/test-costs.txt: see cmake/QevGTestSuites.cmake). CASES: one
# process per case, for programs whose cases each need a fresh process; CASE_SUITES: the same for
# the named suites only (for example cases of code that sets itself up once per process);
# ALONE_SUITES: a process for each of the named suites, which shares it with no other suite (say
# why where they are named: state set up once per process, a handler or hook left installed);
# ONCE_SUITES: suites whose set-up a platform rule allows once per process (the browser runtime
# initialises once): ctest runs them once per process anyway, and a repeated run
# (tools/flake-hunt.sh) starts a fresh process for each pass of them. Every other suite must pass
# repeated in one process. The list of all of them is <build>/qev-once-suites.txt.
# Tests find their data through QEV_TEST_DATA (the tests/data folder) and helper programs through
# QEV_BIN_DIR. PROCESSORS: cases that keep several
# processes busy (a browser, capture hosts on their own display) count as that many of ctest's
# parallel jobs, so a parallel run does not oversubscribe the machine they wait on. RESOURCE_LOCK:
# cases that run one at a time with every other test that holds the same lock.
function(qev_test name)
  cmake_parse_arguments(T "CASES" "LABEL;TIMEOUT;PROCESSORS;RESOURCE_LOCK" "SOURCES;DEPS;CASE_SUITES;ALONE_SUITES;ONCE_SUITES" ${ARGN})
  foreach(s IN LISTS T_ONCE_SUITES)
    set_property(GLOBAL APPEND PROPERTY QEV_ONCE_SUITES "${name} ${s}")
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  add_executable(${name} ${T_SOURCES})
  # The tests' own code is light at run time but heavy to compile (every test body and matcher is
  # code of its own): in the sanitizer build it skips the optimiser, which is most of its compile.
  if(QEV_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  qev_use_test_pch(${name})
  if(QEV_UNITY_TESTS GREATER 0 AND NOT name IN_LIST QEV_UNITY_TESTS_EXCEPT)
    qev_unity_batches(${name} ${QEV_UNITY_TESTS} ${QEV_UNITY_TESTS_ALONE})
    # A batched file is not the compiler's main file, so GCC would take every test fixture in an
    # anonymous namespace for a header type with internal linkage.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # The shared GoogleTest library ahead of everything (so that no static GoogleTest a dependency
  # names is pulled in beside it), and only the small main() of gtest_main (its archive by path,
  # without the static GoogleTest its target brings).
  target_link_libraries(${name} PRIVATE qev_gtest ${T_DEPS} $<TARGET_FILE:GTest::gtest_main> Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QEV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    QEV_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  # The ctest tests of the program's suites (short suites together, CASES: per case), listed from
  # the program right after its link, so that the listing runs in parallel with the build rather
  # than one program after another when ctest starts.
  set(mode SUITES)
  if(T_CASES)
    set(mode CASES)
  endif()
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  string(REPLACE ";" "," case_suites "${T_CASE_SUITES}")
  string(REPLACE ";" "," alone_suites "${T_ALONE_SUITES}")
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS "${suites}"
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${name}>" -D "OUT=${suites}" -D "LABEL=${T_LABEL}"
            -D TIMEOUT=${T_TIMEOUT} -D PROCESSORS=${T_PROCESSORS} "-DRESOURCE_LOCK=${T_RESOURCE_LOCK}"
            -D MODE=${mode} "-DCASE_SUITES=${case_suites}" "-DALONE_SUITES=${alone_suites}"
            -D "PROGRAM=${name}" -D "COSTS=${CMAKE_SOURCE_DIR}/tools/test-costs.txt"
            -D GROUP_UNDER=${QEV_TEST_GROUP_UNDER} -D GROUP_BOUND=${QEV_TEST_GROUP_BOUND}
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -D "ISOLATED=${QEV_TEST_ISOLATED}"
            -P "${QEV_GTEST_SUITES_SCRIPT}"
    VERBATIM)
  # Until the program is built, one test stands for it under its label, so that every label is
  # known from the configuration alone (./test.sh -L builds the programs of the labels asked).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites}\")\n"
    "  include(\"${suites}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT sh -c [==[echo '${name} is not built: ./test.sh -L ${T_LABEL} builds it'; exit 1]==])\n"
    "  set_tests_properties(${name}_NOT_BUILT PROPERTIES LABELS [==[${T_LABEL}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  # Its suites as its sources name them, for ./test.sh -R before the program is built.
  set(suite_names)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(src "${src}" ABSOLUTE)
    if(NOT EXISTS "${src}")
      continue()
    endif()
    file(STRINGS "${src}" lines REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([ \t]*[A-Za-z_][A-Za-z0-9_]*")
    foreach(line IN LISTS lines)
      if(line MATCHES "TEST(_F|_P)?\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND suite_names "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suite_names)
  string(REPLACE ";" " " suite_names "${suite_names}")
  set_property(GLOBAL APPEND_STRING PROPERTY QEV_TEST_PROGRAMS "${name} ${suite_names}\n")
endfunction()

# qev_test_needs(test target...): the test runs these targets' programs or libraries itself (a
# script that starts them, a folder it reads): ctest requires their files, and ./test.sh builds
# them for it. A target that does not exist is left out.
function(qev_test_needs test)
  set(files)
  foreach(t IN LISTS ARGN)
    list(APPEND files "$<$<TARGET_EXISTS:${t}>:$<TARGET_FILE:${t}>>")
  endforeach()
  set_property(TEST ${test} APPEND PROPERTY REQUIRED_FILES ${files})
endfunction()

# Written at the end of the configuration for ./test.sh (tools/testtargets/test_targets.py), which builds only
# what the tests it runs need: qev-target-files.txt, each program's and shared library's file and
# target ("FILE TARGET"; a test needs the targets whose files its command names or it requires,
# REQUIRED_FILES), and qev-test-programs.txt, each GoogleTest program and the suites its sources
# name ("PROGRAM SUITE..."; until the program is built, its test is PROGRAM_NOT_BUILT).
function(qev_write_test_maps)
  qev_targets_below(targets ${CMAKE_SOURCE_DIR})
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      string(APPEND lines "$<TARGET_FILE:${t}> ${t}\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/qev-target-files.txt" CONTENT "${lines}")
  get_property(programs GLOBAL PROPERTY QEV_TEST_PROGRAMS)
  file(WRITE "${CMAKE_BINARY_DIR}/qev-test-programs.txt" "${programs}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qev_write_test_maps)

# qev_component_skin(): copies the component's skin/ tree into <build>/bin/skin/ (the program
# folder's skin, where the kit and the language manager look). A file that another component
# already placed there fails the configuration: one owner per skin file.
function(qev_component_skin)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/skin)
  if(NOT EXISTS ${src})
    return()
  endif()
  file(GLOB_RECURSE files RELATIVE ${src} CONFIGURE_DEPENDS ${src}/*)
  foreach(f IN LISTS files)
    get_property(owner GLOBAL PROPERTY QEV_SKIN_OWNER_${f})
    if(owner AND NOT owner STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      message(FATAL_ERROR "skin/${f}: placed by ${owner} and again by ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set_property(GLOBAL PROPERTY QEV_SKIN_OWNER_${f} ${CMAKE_CURRENT_SOURCE_DIR})
    configure_file(${src}/${f} ${CMAKE_BINARY_DIR}/bin/skin/${f} COPYONLY)
  endforeach()
endfunction()

# qev_write_once_suites(): <build>/qev-once-suites.txt, one "<program> <suite>" per line, for the
# tools that repeat tests (see qev_test's ONCE_SUITES). Called once, after every folder is added.
function(qev_write_once_suites)
  get_property(once GLOBAL PROPERTY QEV_ONCE_SUITES)
  list(SORT once)
  list(JOIN once "\n" text)
  if(text)
    string(APPEND text "\n")
  endif()
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/qev-once-suites.txt" CONTENT "${text}" @ONLY)
endfunction()
