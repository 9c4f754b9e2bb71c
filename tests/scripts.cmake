# SPDX-License-Identifier: MIT
# The scripts CI runs: scripts/ctest-suite, which fails a run that lost a suite (label `scripts`,
# run with the normal build).
add_test(NAME scripts.ctest-suite
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/ctest_suite.sh
                 ${CMAKE_SOURCE_DIR}/scripts/ctest-suite)
set_tests_properties(scripts.ctest-suite PROPERTIES LABELS scripts TIMEOUT 60)
