# SPDX-License-Identifier: MIT
# The programs the test suites need. A plain configure leaves out a suite whose tool is missing
# where it always did (npm, npx, clang-format) and lets the others fail when they run. With
# RK_REQUIRE_ALL_TESTS (scripts/test turns it on) every missing tool is a configure error instead,
# so that no suite the test command promises can drop out while the run stays green.

# rk_test_tool(VAR PROGRAM SUITE...): finds PROGRAM into the cache variable VAR, and notes it as
# missing for the SUITEs when it is not found.
function(rk_test_tool var program)
  find_program(${var} ${program})
  if(NOT ${var})
    rk_missing_test_tool(${program} ${ARGN})
  endif()
endfunction()

# rk_test_file(PATH SUITE...): the same for a program the suites start by its path.
function(rk_test_file path)
  if(NOT EXISTS ${path})
    rk_missing_test_tool(${path} ${ARGN})
  endif()
endfunction()

function(rk_missing_test_tool tool)
  set_property(GLOBAL APPEND PROPERTY RK_MISSING_TEST_TOOLS ${tool})
  set_property(GLOBAL APPEND PROPERTY "RK_SUITES_WITHOUT ${tool}" ${ARGN})
endfunction()

# Called once all suites have registered: one error that names each missing tool once, with the
# suites that need it.
function(rk_require_test_tools)
  get_property(missing GLOBAL PROPERTY RK_MISSING_TEST_TOOLS)
  if(NOT RK_REQUIRE_ALL_TESTS OR NOT missing)
    return()
  endif()
  list(REMOVE_DUPLICATES missing)
  set(lines "")
  foreach(tool IN LISTS missing)
    get_property(suites GLOBAL PROPERTY "RK_SUITES_WITHOUT ${tool}")
    list(REMOVE_DUPLICATES suites)
    list(JOIN suites ", " suites)
    string(APPEND lines "\n  ${tool} (needed by ${suites})")
  endforeach()
  message(FATAL_ERROR "RK_REQUIRE_ALL_TESTS is on, and test suites cannot run without these "
                      "programs, which were not found:${lines}\n"
                      "Install them with scripts/install-deps.")
endfunction()
