#!/usr/bin/env bash
# Start-up, memory and idle figures of varnok against a bare Qt window, under its own Xvfb.
#
#   bench/startup_harness.sh [build dir] [runs]
#
# Each run starts the bare window and varnok alternately, each with fresh isolated folders
# (varnok's data folder created by one earlier start, so the launch is warm), and times launch
# to MapNotify of the main window. Then one varnok stays up: resident memory 30 s after start and
# wake-ups (context switches of all its threads) per second over the next 60 s.
# VARNOK_BENCH_STATE: a ui_state.json copied into each data folder before the timed start.
# VARNOK_BENCH_IDLE=0 skips the memory and idle part.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-rel}
runs=${2:-10}
varnok=$build/bin/varnok
bare=$build/bench/bare_window
probe=$build/bench/startup_probe
for f in "$varnok" "$bare" "$probe"; do
  [ -x "$f" ] || { echo "missing $f (build with: VARNOK_BUILD_DIR=$build VARNOK_BUILD_TYPE=Release bash scripts/build.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1

closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
fresh_env() {  # $1 = folder
  mkdir -p "$1"/{local,home,config,runtime}
  chmod 700 "$1/runtime"
  echo "LOCALAPPDATA=$1/local HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_RUNTIME_DIR=$1/runtime" \
       "VARNOK_NO_RESTART_ON_EXIT=1 VARNOK_WISE_RATES_URL=http://127.0.0.1:$closed/" \
       "VARNOK_OPEN_ER_RATES_URL=http://127.0.0.1:$closed/ VARNOK_FRANKFURTER_RATES_URL=http://127.0.0.1:$closed/" \
       "VARNOK_GEO1_BASE_URL=http://127.0.0.1:$closed VARNOK_GEO2_BASE_URL=http://127.0.0.1:$closed"
}
launch_ms() {  # $1 = folder, rest = command; prints the milliseconds
  local dir=$1; shift
  env $(fresh_env "$dir") "$probe" -- "$@" | sed -n 's/^mapped_ms=\([0-9.-]*\).*/\1/p'
}

bare_ms=(); varnok_ms=()
for i in $(seq "$runs"); do
  b=$(launch_ms "$work/b$i" "$bare")
  # A first start creates the data folder; the timed start is the second.
  launch_ms "$work/v$i" "$varnok" >/dev/null
  if [ -n "${VARNOK_BENCH_STATE:-}" ]; then cp "$VARNOK_BENCH_STATE" "$work/v$i/local/Varnok/ui_state.json"; fi
  v=$(launch_ms "$work/v$i" "$varnok")
  bare_ms+=("$b"); varnok_ms+=("$v")
  echo "run $i: bare ${b} ms, varnok ${v} ms"
done
python3 - "${bare_ms[*]}" "${varnok_ms[*]}" <<'PY'
import statistics, sys
bare = [float(x) for x in sys.argv[1].split()]
var = [float(x) for x in sys.argv[2].split()]
print(f"bare   median {statistics.median(bare):.1f} ms, min {min(bare):.1f} ms")
print(f"varnok median {statistics.median(var):.1f} ms, min {min(var):.1f} ms")
print(f"ratio  median {statistics.median(var)/statistics.median(bare):.2f}x, min {min(var)/min(bare):.2f}x")
PY

[ "${VARNOK_BENCH_IDLE:-1}" = "0" ] && exit 0

wakeups() {  # $1 = pid: total context switches of all threads
  local total=0 n
  for s in /proc/"$1"/task/*/status; do
    n=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {t += $2} END {print t+0}' "$s" 2>/dev/null || echo 0)
    total=$((total + n))
  done
  echo "$total"
}
idle_figures() {  # $1 = label, $2 = pid
  local rss w0 w1
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$2"/status)
  w0=$(wakeups "$2"); sleep 60; w1=$(wakeups "$2")
  echo "$1: resident $((rss / 1024)) MB at 30 s, $(python3 -c "print(f'{($w1-$w0)/60:.1f}')") wake-ups/s over 60 s"
}
for kind in bare varnok; do
  dir=$work/idle-$kind
  cmd=$bare; [ "$kind" = varnok ] && cmd=$varnok
  if [ "$kind" = varnok ]; then launch_ms "$dir" "$varnok" >/dev/null; fi
  pid=$(env $(fresh_env "$dir") "$probe" --keep -- "$cmd" | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
  sleep 30
  idle_figures "$kind shown" "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
