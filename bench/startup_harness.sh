#!/usr/bin/env bash
# Start-up, memory and idle figures of varnok against a bare Qt window, under its own Xvfb.
#
#   bench/startup_harness.sh [build dir] [runs]
#
# Each run starts the bare window and varnok alternately, each with fresh isolated folders
# (varnok's data folder created by one earlier start, so the launch is warm), and times launch
# to MapNotify of the main window. Then one varnok stays up: resident memory 30 s after start and
# wake-ups (context switches of the threads alive throughout) and CPU per second over the next 60 s, first
# shown, then hidden in the tray: a stand-in tray (tray_host) runs, and 2 s after the map the
# window is closed the way a user's click on close does (minimise to tray on close is the default).
# VARNOK_BENCH_STATE: a ui_state.json copied into each data folder before the timed start and
# the idle starts (bench/make_bench_state.py 200 500 writes the 200 rows / 500 cities case).
# VARNOK_BENCH_DASHBOARD: a dashboard.json copied in as well, whose old `subscriptions` list a
# warm-up start moves into the ledger before the timed start (the populated dashboard:
# bench/make_bench_state.py dashboard 500 50 200, with VARNOK_BENCH_STATE from
# bench/make_bench_state.py --tab dashboard, or --tab converter).
# VARNOK_BENCH_BASELINE: another build folder whose varnok is timed in the same runs, right
# before this one, with the same state (the baseline of a change).
# VARNOK_BENCH_IDLE=0 skips the memory and idle part; runs 0 skips the launch part;
# VARNOK_BENCH_KINDS picks idle cases (default "bare varnok varnok-tray").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-rel}
runs=${2:-10}
varnok=$build/bin/varnok
bare=$build/bench/bare_window
probe=$build/bench/startup_probe
tray=$build/bench/tray_host
for f in "$varnok" "$bare" "$probe" "$tray"; do
  [ -x "$f" ] || { echo "missing $f (build with: VARNOK_BUILD_DIR=$build VARNOK_BUILD_TYPE=Release bash scripts/build.sh)" >&2; exit 2; }
done

. "$here/bench/xvfb_session.sh"
work=$(mktemp -d)
xvfb=
tray_pid=
cleanup() { [ -n "$tray_pid" ] && kill "$tray_pid" 2>/dev/null; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
start_xvfb 1920x1200x24

closed=$(closed_port)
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
# A first start creates the data folder; then the bench state goes in, and a populated
# dashboard's items are moved into the ledger by one more start that runs until the move is done.
prepare_folder() {  # $1 = folder, $2 = program
  launch_ms "$1" "$2" >/dev/null
  if [ -n "${VARNOK_BENCH_STATE:-}" ]; then cp "$VARNOK_BENCH_STATE" "$1/local/Varnok/ui_state.json"; fi
  if [ -n "${VARNOK_BENCH_DASHBOARD:-}" ]; then
    cp "$VARNOK_BENCH_DASHBOARD" "$1/local/Varnok/dashboard.json"
    local out pid
    out=$(env $(fresh_env "$1") "$probe" --keep -- "$2")
    pid=$(echo "$out" | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
    for _ in $(seq 100); do grep -q '"subscriptions"' "$1/local/Varnok/dashboard.json" || break; sleep 0.1; done
    sleep 1
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

bare_ms=(); varnok_ms=(); base_ms=()
[ "$runs" -gt 0 ] && for i in $(seq "$runs"); do
  b=$(launch_ms "$work/b$i" "$bare")
  line="run $i: bare ${b} ms"
  if [ -n "${VARNOK_BENCH_BASELINE:-}" ]; then
    prepare_folder "$work/p$i" "$VARNOK_BENCH_BASELINE/bin/varnok"
    p=$(launch_ms "$work/p$i" "$VARNOK_BENCH_BASELINE/bin/varnok")
    base_ms+=("$p")
    line+=", baseline ${p} ms"
  fi
  prepare_folder "$work/v$i" "$varnok"
  v=$(launch_ms "$work/v$i" "$varnok")
  bare_ms+=("$b"); varnok_ms+=("$v")
  echo "$line, varnok ${v} ms"
done
[ "$runs" -gt 0 ] && python3 - "${bare_ms[*]}" "${varnok_ms[*]}" "${base_ms[*]:-}" <<'PY'
import statistics, sys
bare = [float(x) for x in sys.argv[1].split()]
var = [float(x) for x in sys.argv[2].split()]
base = [float(x) for x in sys.argv[3].split()]
print(f"bare     median {statistics.median(bare):.1f} ms, min {min(bare):.1f} ms")
if base:
    print(f"baseline median {statistics.median(base):.1f} ms, min {min(base):.1f} ms")
print(f"varnok   median {statistics.median(var):.1f} ms, min {min(var):.1f} ms")
print(f"ratio    median {statistics.median(var)/statistics.median(bare):.2f}x, min {min(var)/min(bare):.2f}x (to bare)")
if base:
    print(f"ratio    median {statistics.median(var)/statistics.median(base):.2f}x (to baseline)")
PY

[ "${VARNOK_BENCH_IDLE:-1}" = "0" ] && exit 0
"$tray" >/dev/null &
tray_pid=$!
sleep 0.5

cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }  # user + system, in clock ticks
# Context switches per thread, counted only over the threads alive at both readings (a thread
# that ends in between would otherwise take its whole count out of the sum). Prints the total
# per second, voluntary ones (the thread slept and was woken) apart, and the busiest threads.
wakeup_figures() {  # $1 = pid, $2 = seconds
  python3 - "$1" "$2" <<'PY'
import glob, os, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
def read():
    out = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            fields = dict(l.split(":", 1) for l in open(status).read().splitlines() if ":" in l)
        except OSError:
            continue
        tid = status.split("/")[-2]
        out[tid] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]),
                    int(fields["nonvoluntary_ctxt_switches"]))
    return out
a = read(); time.sleep(seconds); b = read()
both = [t for t in a if t in b]
vol = {t: b[t][1] - a[t][1] for t in both}
inv = {t: b[t][2] - a[t][2] for t in both}
busy = sorted(both, key=lambda t: -(vol[t] + inv[t]))[:4]
names = ", ".join(f"{b[t][0]} {(vol[t] + inv[t]) / seconds:.2f}" for t in busy if vol[t] + inv[t])
print(f"{(sum(vol.values()) + sum(inv.values())) / seconds:.2f} {sum(vol.values()) / seconds:.2f} "
      f"{len(both)} {len(a) - len(both)} {len(b) - len(both)} [{names}]")
PY
}
idle_figures() {  # $1 = label, $2 = pid
  local rss c0 c1 hz w
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$2"/status)
  hz=$(getconf CLK_TCK)
  c0=$(cpu_ticks "$2"); w=$(wakeup_figures "$2" 60); c1=$(cpu_ticks "$2")
  read -r total voluntary threads ended started busiest <<<"$w"
  echo "$1: resident $((rss / 1024)) MB at 30 s, $total wake-ups/s ($voluntary voluntary)," \
       "$(python3 -c "print(f'{($c1-$c0)/$hz/60*100:.2f}')") % of a core over 60 s;" \
       "$threads threads ($ended ended, $started started), busiest: $busiest"
}
for kind in ${VARNOK_BENCH_KINDS:-bare varnok varnok-tray}; do
  dir=$work/idle-$kind
  cmd=$bare; args=(--keep); [ "$kind" != bare ] && cmd=$varnok
  [ "$kind" = varnok-tray ] && args=(--keep --close-after-ms 2000)
  [ "$kind" != bare ] && prepare_folder "$dir" "$varnok"
  out=$(env $(fresh_env "$dir") "$probe" "${args[@]}" -- "$cmd")
  pid=$(echo "$out" | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
  case "$out" in *hidden=0*) echo "$kind: the window did not hide" >&2 ;; esac
  label="$kind shown"; [ "$kind" = varnok-tray ] && label="varnok hidden in the tray"
  sleep "$([ "$kind" = varnok-tray ] && echo 28 || echo 30)"
  idle_figures "$label" "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
