# Writes the CTest tests of the test program: one per GoogleTest suite, a
# large suite cut into parts of at most PER_PROCESS tests, each part one
# process. Starting GTK costs about a second, so a process per test would
# spend most of the run starting up. The list comes from the program itself
# after every build, so a new test or suite is never left out.
#
# Every process runs on an X display of its own (OWN_DISPLAY_COMMAND): on a
# shared one, the windows of other processes take the keyboard focus, and
# their selections take the PRIMARY selection, which makes GTK clear a text
# view's selection while a test looks at it.
#
# Input: TEST_EXECUTABLE, OUTPUT (the CTest script to write), PER_PROCESS,
# OWN_DISPLAY_COMMAND, TIMEOUT (seconds per process).

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${status}):\n${errors}")
endif()

# The listing names a suite at the start of a line ("Suite." or
# "Prefix/Suite.  # TypeParam = ...") and its tests indented below it
# ("  Name" or "  Name/0  # GetParam() = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("tests_of_${suite}" "")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    list(APPEND "tests_of_${suite}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "# Written by tests/support/group_tests.cmake after each build of the test program.\n")
set(total 0)
foreach(suite IN LISTS suites)
  set(tests ${tests_of_${suite}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR total "${total} + ${count}")
  # Parts of even size, so no part is much longer than the others.
  math(EXPR parts "(${count} + ${PER_PROCESS} - 1) / ${PER_PROCESS}")
  set(command "[==[${OWN_DISPLAY_COMMAND}]==] ")
  set(first 0)
  foreach(part RANGE 1 ${parts})
    math(EXPR size "(${count} - ${first}) / (${parts} - ${part} + 1)")
    list(SUBLIST tests ${first} ${size} chosen)
    math(EXPR first "${first} + ${size}")
    if(parts EQUAL 1)
      set(name "${suite}")
    else()
      set(name "${suite}/${part}")
    endif()
    list(JOIN chosen ":" filter)
    string(APPEND script
      "add_test([==[${name}]==] ${command}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT} COST ${size})\n")
  endforeach()
endforeach()
if(total EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()

# Written only when it changed, so an unchanged list leaves CTest's file alone.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL script)
  file(WRITE "${OUTPUT}" "${script}")
endif()
