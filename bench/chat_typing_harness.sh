#!/usr/bin/env bash
# Chat typing from outside: varnok under its own Xvfb with a store of one 5,000-message chat
# session and 24 of 500, the popup opened with a click on the dashboard's "AI" button, a click into
# the composer and ten real key presses (XTEST), measured by bench/chat_typing_driver.
#
#   bench/chat_typing_harness.sh [build dir] [runs]
#
# Each run starts varnok with fresh folders (its data folder made by one earlier start, then the
# state put in: bench/make_bench_state.py chat 5000 24 500, on the dashboard page), and prints the
# driver's lines: key -> composer text per key, then the longest _NET_WM_PING round trip and the
# main thread's CPU over the 30 s after the keys.
# VARNOK_CHAT_CASES: the cases, each "WIDTH:collapsed", "WIDTH:expanded" (typing once the
# transcript is drawn) or "WIDTH:drawing" (typing while it is drawn); default "1200:collapsed
# 1200:expanded 1200:drawing 640:collapsed 1920:expanded"; WIDTH is the main window's.
# VARNOK_CHAT_KEYS: keys per case (default 10; 80 fill the composer past its first line).
# VARNOK_CHAT_SIZES: "LONG COUNT SIZE" of the state (default "5000 24 500"; "20 0 0" is the
# small baseline). VARNOK_CHAT_SHOTS: a folder for a screen grab (PPM) at the end of each case.
# VARNOK_CHAT_PERF=1 records the main thread with perf for 20 s after the keys (perf.data in
# the shots folder).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-1}
varnok=$build/bin/varnok
driver=$build/bench/chat_typing_driver
probe=$build/bench/startup_probe
for f in "$varnok" "$driver" "$probe"; do
  [ -x "$f" ] || { echo "missing $f (build with: VARNOK_BUILD_DIR=$build VARNOK_BUILD_TYPE=Release bash scripts/build.sh)" >&2; exit 2; }
done
read -r long count size <<<"${VARNOK_CHAT_SIZES:-5000 24 500}"

. "$here/bench/xvfb_session.sh"
work=$(mktemp -d)
xvfb=
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
start_xvfb 2560x1440x24

closed=$(closed_port)
python3 "$here/bench/make_bench_state.py" chat "$long" "$count" "$size" | sed "s#127.0.0.1:9/#127.0.0.1:$closed/#" \
  >"$work/dashboard.json"
python3 "$here/bench/make_bench_state.py" --tab dashboard >"$work/ui_state.json"
fresh_env() {  # $1 = folder
  mkdir -p "$1"/{local,home,config,runtime}
  chmod 700 "$1/runtime"
  echo "LOCALAPPDATA=$1/local HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/runtime" \
       "VARNOK_NO_RESTART_ON_EXIT=1 VARNOK_WISE_RATES_URL=http://127.0.0.1:$closed/" \
       "VARNOK_OPEN_ER_RATES_URL=http://127.0.0.1:$closed/ VARNOK_FRANKFURTER_RATES_URL=http://127.0.0.1:$closed/" \
       "VARNOK_GEO1_BASE_URL=http://127.0.0.1:$closed VARNOK_GEO2_BASE_URL=http://127.0.0.1:$closed"
}
stop() { kill "$pid" 2>/dev/null || true; for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
         kill -9 "$pid" 2>/dev/null || true; pid=; }

for i in $(seq "$runs"); do
  for case in ${VARNOK_CHAT_CASES:-1200:collapsed 1200:expanded 1200:drawing 640:collapsed 1920:expanded}; do
    width=${case%%:*}; how=${case#*:}
    dir=$work/r$i-${width}-$how
    env $(fresh_env "$dir") "$probe" -- "$varnok" >/dev/null
    cp "$work/dashboard.json" "$work/ui_state.json" "$dir/local/Varnok/"
    out=$(env $(fresh_env "$dir") "$probe" --keep -- "$varnok")
    pid=$(echo "$out" | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
    sleep 3  # the deferred dashboard build
    args=(--pid "$pid" --width "$width" --keys "${VARNOK_CHAT_KEYS:-10}")
    [ "$how" = expanded ] && args+=(--expand)
    [ "$how" = drawing ] && args+=(--expand --no-settle)
    [ -n "${VARNOK_CHAT_SHOTS:-}" ] && mkdir -p "$VARNOK_CHAT_SHOTS" && args+=(--shot "$VARNOK_CHAT_SHOTS/r$i-$width-$how.ppm")
    if [ "${VARNOK_CHAT_PERF:-0}" = 1 ]; then
      (sleep 12; perf record -g -t "$pid" -o "${VARNOK_CHAT_SHOTS:-$work}/perf-$width-$how.data" -- sleep 20 \
         >/dev/null 2>&1) &
    fi
    echo "run $i, window $width px, transcript $how:"
    "$driver" "${args[@]}" | sed 's/^/  /'
    stop
  done
done
