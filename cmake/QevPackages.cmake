# Libraries found through pkg-config. Each module is asked for once for the whole tree, twice in
# all (its compile flags, its link flags), and the answer is kept in the cache: several folders need
# the same modules (minizip in six, the FFmpeg libraries in five), and pkg_check_modules runs
# pkg-config about twenty times for every lookup, which on a fresh configuration added up to more
# than the rest of it.
find_program(QEV_PKG_CONFIG NAMES pkg-config REQUIRED)

# qev_pkg_module_target(out module): the imported target of one module (made once per tree).
function(qev_pkg_module_target out module)
  string(MAKE_C_IDENTIFIER "QEV_PC_${module}" id)
  set(${out} PkgConfig::${id} PARENT_SCOPE)
  if(TARGET PkgConfig::${id})
    return()
  endif()
  if(NOT DEFINED ${id}_CFLAGS OR NOT DEFINED ${id}_LIBS)
    foreach(kind cflags libs)
      execute_process(COMMAND ${QEV_PKG_CONFIG} --${kind} ${module}
                      OUTPUT_VARIABLE flags ERROR_VARIABLE err RESULT_VARIABLE rc
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pkg-config found no module ${module}: ${err}")
      endif()
      string(TOUPPER ${kind} kind)
      set(${id}_${kind} "${flags}" CACHE INTERNAL "pkg-config --${kind} ${module}")
    endforeach()
  endif()
  separate_arguments(cflags UNIX_COMMAND "${${id}_CFLAGS}")
  separate_arguments(libs UNIX_COMMAND "${${id}_LIBS}")
  # Include folders as the target's (system) include folders, so that their headers' warnings stay
  # theirs; the other compile flags as they are.
  set(includes)
  set(options)
  set(next_is_include OFF)
  foreach(f IN LISTS cflags)
    if(next_is_include)
      list(APPEND includes "${f}")
      set(next_is_include OFF)
    elseif(f STREQUAL "-isystem")
      set(next_is_include ON)
    elseif(f MATCHES "^-(I|isystem)(.+)")
      list(APPEND includes "${CMAKE_MATCH_2}")
    else()
      list(APPEND options "${f}")
    endif()
  endforeach()
  # Libraries by their paths (found first in the module's own library folders), the other link
  # flags as they are.
  set(dirs)
  foreach(f IN LISTS libs)
    if(f MATCHES "^-L(.+)")
      list(APPEND dirs "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(link)
  foreach(f IN LISTS libs)
    if(f MATCHES "^-l(.+)")
      set(name "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${id}_${name}" var)
      find_library(${var} NAMES ${name} HINTS ${dirs})
      if(${var})
        list(APPEND link "${${var}}")
      else()
        list(APPEND link "${f}")
      endif()
    elseif(NOT f MATCHES "^-L")
      list(APPEND link "${f}")
    endif()
  endforeach()
  add_library(PkgConfig::${id} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${id} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_COMPILE_OPTIONS "${options}"
    INTERFACE_LINK_LIBRARIES "${link}")
endfunction()

# qev_pkg_modules(prefix module...): PkgConfig::<prefix>, an imported target of the folder that
# brings the named modules' compile and link flags.
function(qev_pkg_modules prefix)
  set(targets)
  foreach(m IN LISTS ARGN)
    qev_pkg_module_target(t ${m})
    list(APPEND targets ${t})
  endforeach()
  add_library(PkgConfig::${prefix} INTERFACE IMPORTED)
  set_target_properties(PkgConfig::${prefix} PROPERTIES INTERFACE_LINK_LIBRARIES "${targets}")
endfunction()
