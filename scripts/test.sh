#!/usr/bin/env bash
# Installs what is missing, builds Varnok with ASan and UBSan (warnings are errors), and runs the
# whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
build=${VARNOK_BUILD_DIR:-$here/build-test}
VARNOK_BUILD_DIR=$build VARNOK_BUILD_TYPE=Debug bash "$here/scripts/build.sh" -DVARNOK_SANITIZE=ON -DVARNOK_WERROR=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
