#!/usr/bin/env bash
# Installs what is missing, builds Varnok and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
VARNOK_BUILD_DIR=${VARNOK_BUILD_DIR:-$here/build} bash "$here/scripts/build.sh" -DVARNOK_SANITIZE=OFF
exec "${VARNOK_BUILD_DIR:-$here/build}/bin/varnok" "$@"
