# One precompiled header (qev_test_pch.h) for every test program of the clang sanitizer tree:
# GoogleTest's and GoogleMock's headers with their templates cost about 3.5 s of each test unit's
# compile there, and about 0.3 s read from the precompiled header. It is made once per tree by
# qev_pch.sh, not per target by target_precompile_headers, whose file names the clone's folders
# and so would keep a second clone from the compiler cache.
option(QEV_TEST_PCH "One precompiled header for the test programs (clang sanitizer tree)" ON)

# qev_test_pch_setup(): after the tree's compile options are set, before any folder is added.
function(qev_test_pch_setup)
  if(NOT (QEV_TEST_PCH AND QEV_SANITIZE AND QEV_BUILD_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  get_directory_property(options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  # The debug prefix map names the clone; the header's code lives in system headers anyway.
  list(FILTER options EXCLUDE REGEX "^-fdebug-prefix-map=")
  # The test units' own flags (qev_test): unoptimised, position-independent, C++20, with the thread
  # support and GoogleTest's definition that some of them get from the packages they link.
  list(APPEND flags ${options} -O0 -fPIE -std=c++20 -pthread -DGTEST_HAS_PTHREAD=1)
  set(dir ${CMAKE_BINARY_DIR}/qev_test_pch)
  set(pch ${dir}/qev_test_pch.pch)
  set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qev_test_pch.h)
  add_custom_command(OUTPUT ${pch}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qev_pch.sh ${header} ${pch} ${pch}.d
            ${CMAKE_CXX_COMPILER} ${flags}
    DEPENDS ${header} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qev_pch.sh
    DEPFILE ${pch}.d
    COMMENT "Precompiling the test programs' header"
    VERBATIM)
  add_custom_target(qev_test_pch DEPENDS ${pch})
  set_property(GLOBAL PROPERTY QEV_TEST_PCH_FILE ${pch})
endfunction()

# qev_use_test_pch(target): the target's C++ units start from the precompiled header. ccache takes
# a unit that uses one only with these sloppiness settings (the header is newer than the units'
# compiles start, and its macros are not in the unit's text), and in its depend mode, which keys on
# the compiler's dependency file: its preprocessor mode cannot read a header made from standard
# input. The rest of the tree keeps the default sloppiness, since a file of it uses __DATE__.
function(qev_use_test_pch target)
  get_property(pch GLOBAL PROPERTY QEV_TEST_PCH_FILE)
  if(NOT pch)
    return()
  endif()
  add_dependencies(${target} qev_test_pch)
  # Every unit gets the thread support and the definition the header was made with (some get them
  # already, through GoogleTest's and pkg-config's targets): clang refuses a header made with other
  # thread support, and a definition the header lacks is redefined in each unit.
  target_compile_options(${target} PRIVATE -pthread)
  target_compile_definitions(${target} PRIVATE GTEST_HAS_PTHREAD=1)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include-pch ${pch}>")
  set_property(TARGET ${target} PROPERTY QEV_TEST_PCH ON)
  if(CCACHE_PROGRAM)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER env CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  endif()
endfunction()

# qev_test_pch_depends(): once the batches are written, every unit of a target that uses the
# header is compiled again when the header changes (the units' dependency files list the headers
# it holds, not the file itself).
function(qev_test_pch_depends)
  get_property(pch GLOBAL PROPERTY QEV_TEST_PCH_FILE)
  if(NOT pch)
    return()
  endif()
  qev_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(uses ${t} QEV_TEST_PCH)
    if(uses)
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
