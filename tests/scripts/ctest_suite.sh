#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/ctest-suite against a tiny generated test project: a run passes only when its selection
# is not empty, each promised area (the prefix of a test's name) had a test in it and every test
# passed.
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
[[ $status -eq 0 ]] && echo "a run fails when its selection is empty or a promised area ran no test"
exit $status
