#!/usr/bin/env bash
# Installs, builds and runs every test through CTest; then builds the core and
# its tests once more under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)")

if [ "${PTGSZLAH_SKIP_SANITIZERS:-}" != 1 ]; then
  ASAN_BUILD=${ASAN_BUILD:-build-asan}
  cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DPTGSZLAH_BUILD_UI=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" >/dev/null
  cmake --build "$ASAN_BUILD" -j"$(nproc)"
  (cd "$ASAN_BUILD" && ctest --output-on-failure -j"$(nproc)")
fi
