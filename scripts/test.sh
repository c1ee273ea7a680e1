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

# The core, the command line and the core's tests cross-built for Windows
# and run under Wine (scripts/build-windows.sh), with the program's windows
# and their tests when Qt for Windows has been built (scripts/build-qt-windows.sh,
# about 25 minutes; PTGSZLAH_BUILD_QT=1 builds it here first);
# PTGSZLAH_SKIP_WINDOWS=1 skips this pass.
if [ "${PTGSZLAH_SKIP_WINDOWS:-}" != 1 ]; then
  BUILD_WIN=${BUILD_WIN:-build-win}
  if [ "${PTGSZLAH_BUILD_QT:-}" = 1 ]; then
    bash scripts/build-qt-windows.sh
  fi
  PTGSZLAH_LINUX_BUILD="$BUILD" BUILD_WIN="$BUILD_WIN" bash scripts/build-windows.sh
  export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-/var/cache/ptgszlah/wine}
  # One Wine server for the whole run: each test starts in a fraction of a
  # second. A server that already runs for this prefix (exit status 2) is
  # used as it is.
  wineserver -p || [ $? = 2 ]
  # Wine's own services start with the first program of a server; started
  # here, with nothing of ours as their output, they do not keep a test's
  # output open (CTest would wait for it to the test's time-out).
  wine cmd /c exit </dev/null >/dev/null 2>&1
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # A test that fails is run once more: a Wine process now and then fails to
  # start (no output at all); a real failure fails twice.
  (cd "$BUILD_WIN" && ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)")
fi

if [ "${PTGSZLAH_SKIP_SANITIZERS:-}" != 1 ]; then
  ASAN_BUILD=${ASAN_BUILD:-build-asan}
  cmake -S . -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DPTGSZLAH_BUILD_UI=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" >/dev/null
  cmake --build "$ASAN_BUILD" -j"$(nproc)"
  (cd "$ASAN_BUILD" && ctest --output-on-failure -j"$(nproc)")
fi
