#!/usr/bin/env bash
# Runs one test in its own per-user folders, so no test sees another's files or a live copy.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/varnok-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/localappdata" "$root/home" "$root/config" "$root/runtime"
chmod 700 "$root/runtime"
export LOCALAPPDATA="$root/localappdata" HOME="$root/home" XDG_CONFIG_HOME="$root/config"
export XDG_RUNTIME_DIR="$root/runtime" VARNOK_NO_RESTART_ON_EXIT=1
export QT_QPA_PLATFORM="${VARNOK_TEST_QPA:-offscreen}"
if [ "${1:-}" = "xvfb-run" ]; then export QT_QPA_PLATFORM=xcb; fi
unset WISE_API_TOKEN
# A started window fetches rates: unless a test points them elsewhere, the rate services are a
# closed loopback port, so no test reaches the internet.
export VARNOK_WISE_RATES_URL="${VARNOK_WISE_RATES_URL:-https://127.0.0.1:9/v1/rates?source=EUR}"
export VARNOK_OPEN_ER_RATES_URL="${VARNOK_OPEN_ER_RATES_URL:-https://127.0.0.1:9/v6/latest/EUR}"
export VARNOK_FRANKFURTER_RATES_URL="${VARNOK_FRANKFURTER_RATES_URL:-https://127.0.0.1:9/v1/latest}"
# Server lookups ask a closed loopback port, and the ping found first is a stand-in that finds
# every host silent, so no test sends ICMP; a test that needs other answers puts its own first.
export VARNOK_GEO1_BASE_URL="${VARNOK_GEO1_BASE_URL:-https://127.0.0.1:9}"
export VARNOK_GEO2_BASE_URL="${VARNOK_GEO2_BASE_URL:-https://127.0.0.1:9/geoip}"
# No session bus: the toolkit's first accessibility call would otherwise start one (a fork of
# dbus-launch), and a child forked while another thread is inside the address sanitizer's
# allocator can stall before it runs anything. This address refuses at once, as a desktop whose
# bus is down does.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-session-bus"
here=$(cd "$(dirname "$0")" && pwd)
export PATH="$here/stand_ins:$PATH"
# Leaks inside system libraries (D-Bus, fontconfig, X) are not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}
"$@"
