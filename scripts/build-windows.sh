#!/usr/bin/env bash
# Cross-builds the core, the command-line export, the demo generator and the
# core's tests for 64-bit Windows into build-win/ (Debian 12's MinGW-w64,
# statically linked: each .exe stands alone), and prepares Wine to run them.
# Installs what it needs from Debian; does nothing that is already done.
#   bash scripts/build-windows.sh                 # build
#   (cd build-win && ctest --output-on-failure)   # the core's tests under Wine
# (scripts/test.sh does both after the Linux build, which the Windows tests
# compare with; PTGSZLAH_LINUX_BUILD names it, default build/.)
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake make                        # build
  g++-mingw-w64-x86-64-posix        # the cross compiler (GCC 12, posix threads)
  googletest                        # GoogleTest's sources, built once with the cross compiler
  wine64 wine                       # runs the Windows programs and their tests
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

TOOLCHAIN=$PWD/cmake/mingw-w64-x86_64.cmake
JOBS=${JOBS:-$(nproc)}

# GoogleTest for MinGW, built once into a cache outside the build tree.
GTEST_CACHE=${PTGSZLAH_GTEST_MINGW:-/var/cache/ptgszlah/gtest-mingw}
if [ ! -f "$GTEST_CACHE/lib/cmake/GTest/GTestConfig.cmake" ]; then
  work=$(mktemp -d)
  cmake -S /usr/src/googletest -B "$work" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$GTEST_CACHE" \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" -j"$JOBS" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
fi

# A Wine prefix of our own, made once; quiet, and a server kept running so
# that each test starts in a fraction of a second.
export WINEPREFIX=${WINEPREFIX:-/var/cache/ptgszlah/wine}
export WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

BUILD=${BUILD_WIN:-build-win}
# The Linux build that the Windows tests compare with (tests/windows).
LINUX_BUILD=$(realpath -m "${PTGSZLAH_LINUX_BUILD:-build}")
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DGTest_DIR="$GTEST_CACHE/lib/cmake/GTest" -DPTGSZLAH_BUILD_UI=OFF -DPTGSZLAH_BUILD_BENCH=OFF \
  -DPTGSZLAH_LINUX_BUILD="$LINUX_BUILD" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
echo "built $BUILD/tools/ptgszlah-export.exe"
