# One precompiled header (qev_test_pch.h) for every test program of the clang sanitizer tree:
# GoogleTest's and GoogleMock's headers with their templates cost about 3.5 s of each test unit's
# compile there, and about 0.3 s read from the precompiled header. The benchmark programs and the
# fuzz targets' sources have one each, of the standard library's headers (qev_std_pch.h, with each
# one's flags): those are most of what they parse. Each is made once per tree by qev_pch.sh, not
# per target by target_precompile_headers, whose file names the clone's folders and so would keep
# a second clone from the compiler cache.
option(QEV_TEST_PCH "Precompiled headers for the test, benchmark and fuzz programs (clang sanitizer tree)" ON)
# The component libraries and programs start from the standard library's headers too
# (qev_lib_pch_apply): most of a library unit's parsing, about a third of its compile at -Og.
option(QEV_LIB_PCH "Precompiled standard headers for the libraries and programs (clang sanitizer tree)" ON)

set(QEV_PCH_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/qev_pch.sh)

# qev_pch_wanted(out): whether this tree makes precompiled headers.
function(qev_pch_wanted out)
  if(QEV_TEST_PCH AND QEV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# qev_pch_setup(name header [flag...]): precompiles `header` into qev_<name>_pch/qev_<name>_pch.pch
# of the tree (target qev_<name>_pch) with the build type's flags, the top folder's compile options
# and the given flags, which are what the units that use it add: the language standard, and thread
# support, which qev_use_pch gives every unit (clang refuses a header made with other thread
# support, and some units get it already from the packages they link). Call it after the top
# folder's options are set.
function(qev_pch_setup name header)
  qev_pch_wanted(wanted)
  if(NOT wanted)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  get_directory_property(options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  # The prefix maps name the clone; the header's code lives in system headers anyway.
  list(FILTER options EXCLUDE REGEX "^-f(debug|macro)-prefix-map=")
  list(APPEND flags ${options} ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/qev_${name}_pch)
  set(pch ${dir}/qev_${name}_pch.pch)
  add_custom_command(OUTPUT ${pch}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh ${QEV_PCH_SCRIPT} ${header} ${pch} ${pch}.d ${CMAKE_CXX_COMPILER} ${flags}
    DEPENDS ${header} ${QEV_PCH_SCRIPT}
    DEPFILE ${pch}.d
    COMMENT "Precompiling the ${name} programs' header"
    VERBATIM)
  add_custom_target(qev_${name}_pch DEPENDS ${pch})
  set_property(GLOBAL PROPERTY QEV_PCH_FILE_${name} ${pch})
endfunction()

# qev_test_pch_setup(): after the tree's compile options are set, before any folder is added.
function(qev_test_pch_setup)
  if(NOT QEV_BUILD_TESTS)
    return()
  endif()
  # The test units' own flags (qev_test): unoptimised, position-independent, with GoogleTest's
  # definition that some of them get from the packages they link.
  qev_pch_setup(test ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qev_test_pch.h
                -O0 -fPIE -std=c++20 -pthread -DGTEST_HAS_PTHREAD=1)
endfunction()

# qev_use_pch(target name): the target's C++ units start from the precompiled header `name`
# (qev_pch_setup). ccache takes a unit that uses one only with these sloppiness settings (the
# header is newer than the units' compiles start, and its macros are not in the unit's text), and
# in its depend mode, which keys on the compiler's dependency file: its preprocessor mode cannot
# read a header made from standard input. The rest of the tree keeps the default sloppiness, since
# a file of it uses __DATE__.
function(qev_use_pch target name)
  get_property(pch GLOBAL PROPERTY QEV_PCH_FILE_${name})
  if(NOT pch)
    return()
  endif()
  add_dependencies(${target} qev_${name}_pch)
  target_compile_options(${target} PRIVATE -pthread)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include-pch ${pch}>")
  set_property(TARGET ${target} PROPERTY QEV_PCH ${pch})
  if(CCACHE_PROGRAM)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER env CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  endif()
endfunction()

# qev_use_test_pch(target): the test programs' header, with the definition it was made with (a
# definition the header lacks is redefined in each unit).
function(qev_use_test_pch target)
  get_property(pch GLOBAL PROPERTY QEV_PCH_FILE_test)
  if(pch)
    qev_use_pch(${target} test)
    target_compile_definitions(${target} PRIVATE GTEST_HAS_PTHREAD=1)
  endif()
endfunction()

# qev_lib_pch_apply(): once every folder is added and the batches are written, every library and
# program of the tree that has no precompiled header of its own starts from the standard library's
# headers (qev_std_pch.h), precompiled once for each set of flags clang requires a unit to share
# with the header: position-independent code for a library or a program, the default visibility,
# the fuzzer's coverage, the optimisation level. A unit whose options differ from those in anything
# else clang checks (fewer sanitizers) parses the headers itself, as do the targets named in
# QEV_LIB_PCH_EXCEPT.
function(qev_lib_pch_apply)
  qev_pch_wanted(wanted)
  if(NOT wanted OR NOT QEV_LIB_PCH)
    return()
  endif()
  qev_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t IN_LIST QEV_LIB_PCH_EXCEPT)
      continue()
    endif()
    get_target_property(pch ${t} QEV_PCH)
    get_target_property(flags ${t} COMPILE_FLAGS)
    get_target_property(inlines ${t} VISIBILITY_INLINES_HIDDEN)
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(pch OR flags OR inlines OR NOT pic OR (visibility AND NOT visibility STREQUAL "hidden"))
      continue()
    endif()
    # The target's options beyond the tree's: warnings, thread support and the build paths' header
    # change nothing the header holds.
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    qev_lib_pch_options(target_key usable "" ${options})
    if(NOT usable)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(base pie)
    else()
      set(base pic)
    endif()
    if(visibility)
      string(APPEND base _hidden)
    endif()
    # Each C++ unit's header: the target's, or another for a file with options of its own.
    get_target_property(sources ${t} SOURCES)
    get_target_property(src_dir ${t} SOURCE_DIR)
    set(units)
    set(unit_keys)
    foreach(s IN LISTS sources)
      if(s MATCHES "\\$<" OR NOT s MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_source_file_property(file_flags ${s} DIRECTORY ${src_dir} COMPILE_FLAGS)
      get_source_file_property(file_options ${s} DIRECTORY ${src_dir} COMPILE_OPTIONS)
      if(NOT file_options)
        set(file_options "")
      endif()
      qev_lib_pch_options(key usable "${target_key}" ${file_options})
      if(file_flags OR NOT usable)
        set(key none)
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${src_dir})
      list(APPEND units ${s})
      list(APPEND unit_keys ${key})
    endforeach()
    set(keys ${unit_keys})
    list(REMOVE_DUPLICATES keys)
    list(LENGTH keys count)
    if(count EQUAL 0 OR keys STREQUAL "none")
      continue()
    endif()
    if(count EQUAL 1)
      # One header for every unit: the target's own (its units depend on it through
      # qev_test_pch_depends).
      qev_lib_pch_make(name ${base} ${keys})
      qev_use_pch(${t} ${name})
      continue()
    endif()
    # Units with options of their own: each names its header, for this target only (a file may be
    # a unit of another target of its folder too).
    target_compile_options(${t} PRIVATE -pthread)
    if(CCACHE_PROGRAM)
      set_property(TARGET ${t} PROPERTY CXX_COMPILER_LAUNCHER env CCACHE_DEPEND=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CCACHE_PROGRAM})
    endif()
    foreach(s key IN ZIP_LISTS units unit_keys)
      if(key STREQUAL "none")
        continue()
      endif()
      qev_lib_pch_make(name ${base} ${key})
      get_property(pch GLOBAL PROPERTY QEV_PCH_FILE_${name})
      add_dependencies(${t} qev_${name}_pch)
      set_property(SOURCE ${s} TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_OPTIONS
        "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${t}>:-include-pch$<SEMICOLON>${pch}>")
      set_property(SOURCE ${s} TARGET_DIRECTORY ${t} APPEND PROPERTY OBJECT_DEPENDS ${pch})
    endforeach()
  endforeach()
endfunction()

# qev_lib_pch_options(out_key out_usable key option...): the header's key once `option`s are added
# to those of `key` (words: fuzz for the fuzzer's coverage, o0 for no optimisation, plain for
# neither); out_usable is off for an option the header would have to share that no header has.
function(qev_lib_pch_options out_key out_usable key)
  get_directory_property(top DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  set(usable ON)
  foreach(o IN LISTS ARGN)
    if(o IN_LIST top OR o MATCHES "^-W" OR o STREQUAL "-pthread" OR o MATCHES "/qev_build_path\\.h>$")
      continue()
    elseif(o STREQUAL "-fsanitize=fuzzer-no-link")
      list(APPEND key fuzz)
    elseif(o STREQUAL "-O0")
      list(APPEND key o0)
    else()
      set(usable OFF)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES key)
  list(REMOVE_ITEM key plain)
  list(SORT key)
  string(REPLACE ";" "_" key "${key}")
  if(key STREQUAL "")
    set(key plain)
  endif()
  set(${out_key} "${key}" PARENT_SCOPE)
  set(${out_usable} ${usable} PARENT_SCOPE)
endfunction()

# qev_lib_pch_make(out base key): the name of the standard headers' precompiled header for units
# of `base` (pic or pie, with _hidden for hidden visibility) and `key` (qev_lib_pch_options), made
# on first use.
function(qev_lib_pch_make out base key)
  set(name lib_${base})
  set(flags)
  if(base MATCHES "^pie")
    list(APPEND flags -fPIE)
  else()
    list(APPEND flags -fPIC)
  endif()
  if(base MATCHES "_hidden")
    list(APPEND flags -fvisibility=hidden)
  endif()
  string(REPLACE "_" ";" words "${key}")
  foreach(w IN LISTS words)
    if(w STREQUAL "plain")
      continue()
    endif()
    string(APPEND name _${w})
    if(w STREQUAL "fuzz")
      list(APPEND flags -fsanitize=fuzzer-no-link)
    elseif(w STREQUAL "o0")
      list(APPEND flags -O0)
    endif()
  endforeach()
  if(NOT TARGET qev_${name}_pch)
    qev_pch_setup(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qev_std_pch.h ${flags} -std=c++20 -pthread)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# qev_test_pch_depends(): once the batches are written, every unit of a target that uses a
# precompiled header is compiled again when the header changes (the units' dependency files list
# the headers it holds, not the file itself).
function(qev_test_pch_depends)
  qev_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(pch ${t} QEV_PCH)
    if(pch)
      get_target_property(sources ${t} SOURCES)
      get_target_property(src_dir ${t} SOURCE_DIR)
      set(files)
      foreach(s IN LISTS sources)
        if(NOT s MATCHES "\\$<")
          cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${src_dir})
          list(APPEND files ${s})
        endif()
      endforeach()
      set_property(SOURCE ${files} TARGET_DIRECTORY ${t} APPEND PROPERTY OBJECT_DEPENDS ${pch})
    endif()
  endforeach()
endfunction()
