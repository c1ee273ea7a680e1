#!/usr/bin/env bash
# Installs, builds, writes the demo database and runs the export on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
DEMO=${DEMO:-$PWD/demo-db}
"$BUILD/tools/ptgszlah-demodb" --out "$DEMO" --force
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD/src/ui/ptgszlah" --db "$DEMO"
else
  echo "No display here: running the command-line export on the demo database instead."
  "$BUILD/tools/ptgszlah-export" --db "$DEMO"
fi
