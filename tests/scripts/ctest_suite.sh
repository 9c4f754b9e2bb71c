#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/ctest-suite against a tiny generated test project: a run passes only when its selection
# is not empty, each promised area (the prefix of a test's name) had a test in it that passed or
# failed, and every test passed.
#   ctest_suite.sh CTEST_SUITE_SCRIPT
set -uo pipefail
suite=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A test file needs no configure step: ctest reads it as it is.
cat > "$work/CTestTestfile.cmake" <<TESTS
add_test(one.a "$(type -P true)")
set_tests_properties(one.a PROPERTIES LABELS all)
add_test(two.a "$(type -P true)")
set_tests_properties(two.a PROPERTIES LABELS all)
add_test(bad.a "$(type -P false)")
add_test(one.skipped "$(type -P sh)" -c "exit 4")
set_tests_properties(one.skipped PROPERTIES SKIP_RETURN_CODE 4)
add_test(skipped.a "$(type -P sh)" -c "exit 4")
set_tests_properties(skipped.a PROPERTIES SKIP_RETURN_CODE 4)
add_test(disabled.a "$(type -P true)")
set_tests_properties(disabled.a PROPERTIES DISABLED TRUE)
add_test(crash.a "$(type -P sh)" -c "kill -SEGV \$\$")
add_test(bus.a "$(type -P sh)" -c "kill -BUS \$\$")
add_test(slow.a "$(type -P sleep)" 30)
set_tests_properties(slow.a PROPERTIES TIMEOUT 1)
TESTS

status=0
# EXPECTED PROMISED-AREAS CTEST-OPTIONS...
expect() {
  local expected=$1 areas=$2 outcome=pass
  shift 2
  "$suite" "$areas" --test-dir "$work" "$@" > "$work/out.log" 2>&1 || outcome=fail
  if [[ $outcome != "$expected" ]]; then
    echo "FAIL: promising '$areas' with $*: expected $expected, got $outcome"
    cat "$work/out.log"
    status=1
  fi
}
expect pass 'one two' -L all
expect fail 'one two' -R '^one\.'      # a promised area had no test
expect fail 'one' -L nothing           # the selection matched nothing
expect fail 'one' -R '^renamed\.'
expect fail 'one bad' -R '^(one|bad)\.' # a test failed
expect pass 'one' -R '^one\.'            # a skipped test beside one that passed

# A promised area counts only when a test of it passed or failed: it is missing when its tests
# were all skipped or disabled, though ctest itself passes such a run.
# MISSING-AREAS PROMISED-AREAS CTEST-OPTIONS...
expect_missing() {
  local missing=$1 areas=$2 wanted="" area
  shift 2
  for area in $missing; do
    wanted+="No test of $area ran: that suite is missing from this run."$'\n'
  done
  expect fail "$areas" "$@"
  local got
  got=$(grep '^No test of ' "$work/out.log")
  if [[ $got != "${wanted%$'\n'}" ]]; then
    echo "FAIL: promising '$areas' with $*: expected the lines"
    printf '%s' "$wanted"
    echo "got:"
    cat "$work/out.log"
    status=1
  fi
}
expect_missing 'two' 'one two' -R '^one\.'
expect_missing 'skipped' 'one skipped' -R '^(one|skipped)\.'
expect_missing 'disabled' 'one disabled' -R '^(one|disabled)\.'
# Failures of every kind ran their area: only ctest's status fails these runs.
expect_missing '' 'one bad' -R '^(one|bad)\.'
expect_missing '' 'crash bus slow' -R '^(crash|bus|slow)\.'
[[ $status -eq 0 ]] && echo "a run fails when its selection is empty or a promised area ran no test"
exit $status
