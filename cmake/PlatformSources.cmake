# The one place that picks a target's per-platform source files, and the list of what the
# Windows compile check (scripts/check-windows.sh) compiles, taken from the targets.
#
#   vocarra_platform_sources(<target> WINDOWS <file>... OTHER <file>...)
#
# adds the WINDOWS files when building for Windows, the OTHER ones elsewhere (paths
# relative to the calling folder). The Windows files are recorded in every build, so the
# check on Linux compiles each Windows file of each target, renamed or new ones included.
function(vocarra_platform_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WINDOWS;OTHER")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vocarra_platform_sources: unexpected '${arg_UNPARSED_ARGUMENTS}'")
  endif()
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_WINDOWS})
  else()
    target_sources(${target} PRIVATE ${arg_OTHER})
  endif()
  foreach(file IN LISTS arg_WINDOWS)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY VOCARRA_WINDOWS_SOURCES "${target}|${file}")
  endforeach()
endfunction()

# Writes <file>: one line per source the Windows compile check compiles, "FILE<tab>DIRS"
# with DIRS the target's include folders (";" between them). The check takes the Windows
# files of every target, and every C++ source of the TARGETS named, which are built for
# Windows as well. The Windows files of targets on Qt (the cross-built Qt is not on the
# check's path) are listed as "# FILE", not compiled.
function(vocarra_windows_check_list file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS")
  get_property(entries GLOBAL PROPERTY VOCARRA_WINDOWS_SOURCES)
  foreach(target IN LISTS arg_TARGETS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${dir}")
        list(APPEND entries "${target}|${source}")
      endif()
    endforeach()
  endforeach()
  set(lines "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 source)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links MATCHES "Qt6::")
      string(APPEND lines "# ${source}\n")
      continue()
    endif()
    get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
    list(FILTER dirs EXCLUDE REGEX "\\$<")
    string(APPEND lines "${source}\t${dirs}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${lines}" @ONLY)
endfunction()
