#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures the project on a machine where npx cannot be found. Without RK_REQUIRE_ALL_TESTS the
# configure succeeds and leaves the end-to-end suite out; with it the configure fails and names
# npx and that suite, once.
#   require_all_tests.sh CMAKE CTEST SOURCE_DIR WORK_DIR [cmake options...]
set -uo pipefail
cmake=$1 ctest=$2 source=$3 work=$4
shift 4
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"

# Each directory that holds npx is ignored by CMake's find commands; in its place a directory of
# links to all its other entries stands first on PATH.
ignored=() stand_ins=()
IFS=: read -ra searched <<< "$PATH"
for dir in "${searched[@]}" /usr/local/bin /usr/bin /bin /usr/local/sbin /usr/sbin /sbin; do
  [[ -n $dir && -e $dir/npx ]] || continue
  [[ " ${ignored[*]} " == *" $dir "* ]] && continue
  stand_in=$work/bin${#ignored[@]}
  mkdir -p "$stand_in"
  find "$dir" -mindepth 1 -maxdepth 1 ! -name npx -exec ln -s -t "$stand_in" {} +
  ignored+=("$dir")
  stand_ins+=("$stand_in")
done
ignore_list=$(IFS=';'; echo "${ignored[*]}")
hidden_path=$(IFS=':'; echo "${stand_ins[*]}")
configure() {
  PATH="${hidden_path:+$hidden_path:}$PATH" "$cmake" -S "$source" -B "$work/tree" -G Ninja \
    -DCMAKE_IGNORE_PATH="$ignore_list" -DRK_BUILD_BENCH=OFF "$@" > "$work/configure.log" 2>&1
}

configure "$@" -DRK_REQUIRE_ALL_TESTS=OFF || { cat "$work/configure.log"; fail "the plain configure failed"; }
grep -q 'RK_NPX:FILEPATH=RK_NPX-NOTFOUND' "$work/tree/CMakeCache.txt" || fail "npx was still found"
listed=$("$ctest" --test-dir "$work/tree" -N)
[[ $listed == *ui.unit* ]] || { echo "$listed"; fail "the page's unit tests are missing"; }
[[ $listed != *e2e.page* ]] || { echo "$listed"; fail "the end-to-end suite was registered without npx"; }
echo "without the option: configured, the end-to-end suite left out"

configure "$@" -DRK_REQUIRE_ALL_TESTS=ON && { cat "$work/configure.log"; fail "the configure succeeded"; }
sed -n '/RK_REQUIRE_ALL_TESTS is on/,/install-deps/p' "$work/configure.log"
named=$(grep -c 'npx (needed by e2e.page)' "$work/configure.log")
[[ $named -eq 1 ]] || { cat "$work/configure.log"; fail "npx and its suite named $named times, expected once"; }
echo "with the option: the configure failed and named the missing tool and its suite"
rm -rf "$work"
