# Every test has a TIMEOUT, so a test that waits forever fails instead of hanging the run
# (a plain `ctest` has no default time-out of its own).
#
#   vocarra_test_folder()
#     The first line of every folder's CMakeLists.txt under tests/: at the end of the
#     folder, each add_test() test without a TIMEOUT gets VOCARRA_TEST_TIMEOUT.
#   vocarra_discover_tests(<target> <gtest_discover_tests arguments>...)
#     gtest_discover_tests with DISCOVERY_TIMEOUT 60 and, unless PROPERTIES names one,
#     TIMEOUT ${VOCARRA_TEST_TIMEOUT} on every discovered case.
#   vocarra_check_test_timeouts(<dir>)
#     After the tests are added: stops configuring on a folder under <dir> that adds tests
#     without vocarra_test_folder(), or calls gtest_discover_tests itself.

set(VOCARRA_TEST_TIMEOUT 60 CACHE STRING "Seconds a test may run unless it sets its own TIMEOUT")

function(_vocarra_default_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${VOCARRA_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()

function(vocarra_test_folder)
  set_property(DIRECTORY PROPERTY VOCARRA_TEST_FOLDER TRUE)
  cmake_language(DEFER CALL _vocarra_default_timeouts)
endfunction()

# The properties go on the discovered cases from a file of their own, included after the
# discovery's: gtest_discover_tests (CMake 3.25) splits a list-valued property (two
# RESOURCE_LOCKs, two LABELS) into separate words, which then pair up wrongly.
function(vocarra_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DISCOVERY_TIMEOUT" "PROPERTIES")
  if(NOT ARG_DISCOVERY_TIMEOUT)
    set(ARG_DISCOVERY_TIMEOUT 60)
  endif()
  get_property(count DIRECTORY PROPERTY VOCARRA_TIMED_DISCOVERIES)
  list(LENGTH count n)
  math(EXPR n "${n} + 1")  # numbered as gtest_discover_tests numbers its files
  set(list_var "vocarra_${target}_${n}_tests")
  gtest_discover_tests(${target} ${ARG_UNPARSED_ARGUMENTS}
    DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT} TEST_LIST ${list_var})

  set(properties "")
  set(has_timeout FALSE)
  set(is_name TRUE)
  foreach(item IN LISTS ARG_PROPERTIES)
    string(REPLACE "\\;" ";" item "${item}")
    if(is_name AND item STREQUAL "TIMEOUT")
      set(has_timeout TRUE)
    endif()
    string(APPEND properties " [==[${item}]==]")
    if(is_name)
      set(is_name FALSE)
    else()
      set(is_name TRUE)
    endif()
  endforeach()
  if(NOT has_timeout)
    string(APPEND properties " TIMEOUT ${VOCARRA_TEST_TIMEOUT}")
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}[${n}]_properties.cmake")
  file(WRITE "${file}"
    "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  set_property(DIRECTORY APPEND PROPERTY VOCARRA_TIMED_DISCOVERIES ${target})
endfunction()

function(vocarra_check_test_timeouts dir)
  get_property(tests DIRECTORY "${dir}" PROPERTY TESTS)
  get_property(folder DIRECTORY "${dir}" PROPERTY VOCARRA_TEST_FOLDER)
  get_property(includes DIRECTORY "${dir}" PROPERTY TEST_INCLUDE_FILES)
  get_property(timed DIRECTORY "${dir}" PROPERTY VOCARRA_TIMED_DISCOVERIES)
  if(tests AND NOT folder)
    message(FATAL_ERROR "${dir} adds tests but does not start with vocarra_test_folder(), "
                        "which gives each of them a TIMEOUT")
  endif()
  list(LENGTH includes n_includes)
  list(LENGTH timed n_timed)
  math(EXPR n_timed "${n_timed} * 2")  # the discovery's file and the properties' file
  if(NOT n_includes EQUAL n_timed)
    message(FATAL_ERROR "${dir}: a gtest_discover_tests call not through "
                        "vocarra_discover_tests; call that instead, so that every "
                        "discovered test has a TIMEOUT")
  endif()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vocarra_check_test_timeouts("${sub}")
  endforeach()
endfunction()
