#!/usr/bin/env bash
# Builds tests/tools/dashboard_actions at two commits and compares what one action of each kind
# leaves in "dashboard.json" and the ledger. Usage: compare_dashboard_actions.sh OLD [NEW]
# (NEW defaults to the working tree). Prints the diff, empty when the two agree.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
old=$1
new=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/dashboard-actions.XXXXXX")
trap 'rm -rf "$work"' EXIT

build() {  # source folder, build folder
  # The driver and its CMake lines come from this tree, so an older commit can run them too.
  mkdir -p "$1/tests/tools"
  [ "$1" = "$here" ] || cp "$here/tests/tools/dashboard_actions.cpp" "$1/tests/tools/"
  grep -q dashboard_actions "$1/tests/CMakeLists.txt" ||
    printf '\nadd_executable(dashboard_actions ${CMAKE_CURRENT_SOURCE_DIR}/tools/dashboard_actions.cpp)\ntarget_link_libraries(dashboard_actions PRIVATE varnok_app varnok_test_support)\n' >>"$1/tests/CMakeLists.txt"
  if ! { cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-g0 &&
         cmake --build "$2" --target dashboard_actions -j "${VARNOK_JOBS:-3}"; } >"$work/build.log" 2>&1; then
    tail -20 "$work/build.log" >&2
    return 1
  fi
}

checkout() {  # commit, folder
  mkdir -p "$2"
  git -C "$here" archive "$1" | tar -x -C "$2"
}

checkout "$old" "$work/old"
build "$work/old" "$work/build-old"
if [ -n "$new" ]; then
  checkout "$new" "$work/new"
  build "$work/new" "$work/build-new"
  new_bin="$work/build-new/tests/dashboard_actions"
else
  build "$here" "$work/build-new"
  new_bin="$work/build-new/tests/dashboard_actions"
fi
bash "$here/tests/with_env.sh" "$work/build-old/tests/dashboard_actions" >"$work/old.txt"
bash "$here/tests/with_env.sh" "$new_bin" >"$work/new.txt"
echo "old: $(grep -c '^====' "$work/old.txt") actions, $(wc -c <"$work/old.txt") bytes; new: $(grep -c '^====' "$work/new.txt") actions, $(wc -c <"$work/new.txt") bytes"
if [ -n "${KEEP_OUTPUT:-}" ]; then cp "$work/old.txt" "$work/new.txt" "$KEEP_OUTPUT"/; fi
diff "$work/old.txt" "$work/new.txt" && echo "identical"
