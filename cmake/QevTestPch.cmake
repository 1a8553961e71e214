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
  # The debug prefix map names the clone; the header's code lives in system headers anyway.
  list(FILTER options EXCLUDE REGEX "^-fdebug-prefix-map=")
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

# qev_lib_pch_apply(): once every folder is added, every library and program of the tree that has
# no precompiled header of its own starts from the standard library's headers (qev_std_pch.h),
# precompiled once for each set of flags clang requires a unit to share with the header: position-
# independent code for a library or a program, the default visibility, the fuzzer's coverage.
# Targets whose units would differ from it in anything else clang checks (another optimisation
# level, fewer sanitizers, a file with options of its own) keep parsing the headers themselves, as
# do those named in QEV_LIB_PCH_EXCEPT.
function(qev_lib_pch_apply)
  qev_pch_wanted(wanted)
  if(NOT wanted OR NOT QEV_LIB_PCH)
    return()
  endif()
  get_directory_property(top DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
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
    # change nothing the header holds; the fuzzer's coverage takes a header of its own.
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    set(fuzz OFF)
    set(usable ON)
    foreach(o IN LISTS options)
      if(o IN_LIST top OR o MATCHES "^-W" OR o STREQUAL "-pthread" OR o MATCHES "/qev_build_path\\.h>$")
        continue()
      elseif(o STREQUAL "-fsanitize=fuzzer-no-link")
        set(fuzz ON)
      else()
        set(usable OFF)
      endif()
    endforeach()
    get_target_property(sources ${t} SOURCES)
    get_target_property(src_dir ${t} SOURCE_DIR)
    set(cxx 0)
    foreach(s IN LISTS sources)
      if(s MATCHES "\\$<" OR NOT s MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      math(EXPR cxx "${cxx} + 1")
      get_source_file_property(file_flags ${s} DIRECTORY ${src_dir} COMPILE_FLAGS)
      get_source_file_property(file_options ${s} DIRECTORY ${src_dir} COMPILE_OPTIONS)
      if(file_flags)
        set(usable OFF)
      endif()
      if(NOT file_options)
        set(file_options "")
      endif()
      foreach(o IN LISTS file_options)
        if(NOT (o MATCHES "^-W" OR (fuzz AND o STREQUAL "-fsanitize=fuzzer-no-link")))
          set(usable OFF)
        endif()
      endforeach()
    endforeach()
    if(NOT usable OR cxx EQUAL 0)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(name lib_pie)
      set(pch_flags -fPIE)
    else()
      set(name lib_pic)
      set(pch_flags -fPIC)
    endif()
    if(visibility)
      string(APPEND name _hidden)
      list(APPEND pch_flags -fvisibility=hidden)
    endif()
    if(fuzz)
      string(APPEND name _fuzz)
      list(APPEND pch_flags -fsanitize=fuzzer-no-link)
    endif()
    if(NOT TARGET qev_${name}_pch)
      qev_pch_setup(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qev_std_pch.h ${pch_flags} -std=c++20 -pthread)
    endif()
    qev_use_pch(${t} ${name})
  endforeach()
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
