#!/usr/bin/env bash
# Cross-builds the core, the command-line export, the demo generator and the
# core's tests for 64-bit Windows into build-win/ (Debian 12's MinGW-w64,
# statically linked: each .exe stands alone), and prepares Wine to run them.
# With --gui (or PTGSZLAH_WINDOWS_GUI=1) it also builds the program's windows,
# ptgszlah.exe and the window tests, against the Qt for Windows that
# scripts/build-qt-windows.sh builds once into /var/cache/ptgszlah/qt6-mingw-6.4.2
# (PTGSZLAH_QT_MINGW names another folder); without either, the windows are
# built whenever that Qt is there (PTGSZLAH_WINDOWS_GUI=0 leaves them out).
# Installs what it needs from Debian; does nothing that is already done.
#   bash scripts/build-windows.sh [--gui]         # build
#   (cd build-win && ctest --output-on-failure)   # the tests under Wine
# (scripts/test.sh does both after the Linux build, which the Windows tests
# compare with; PTGSZLAH_LINUX_BUILD names it, default build/.)
set -euo pipefail
cd "$(dirname "$0")/.."

GUI=${PTGSZLAH_WINDOWS_GUI:-auto}
for arg in "$@"; do
  case $arg in
    --gui) GUI=1 ;;
    *) echo "usage: $0 [--gui]" >&2; exit 2 ;;
  esac
done
QT_MINGW=${PTGSZLAH_QT_MINGW:-/var/cache/ptgszlah/qt6-mingw-6.4.2}
# scripts/build-qt-windows.sh marks a finished Qt.
qt_ready() { [ -f "$QT_MINGW/.built-by-ptgszlah" ] && [ -f "$QT_MINGW/lib/cmake/Qt6/Qt6Config.cmake" ]; }
if [ "$GUI" = auto ]; then
  if qt_ready; then GUI=1; else GUI=0; fi
elif [ "$GUI" = 1 ] && ! qt_ready; then
  echo "error: the windows need Qt for Windows in $QT_MINGW; build it first with" \
       "bash scripts/build-qt-windows.sh (about 25 minutes on 2 cores)" >&2
  exit 1
fi

PACKAGES=(
  cmake make                        # build
  g++-mingw-w64-x86-64-posix        # the cross compiler (GCC 12, posix threads)
  googletest                        # GoogleTest's sources, built once with the cross compiler
  wine64 wine                       # runs the Windows programs and their tests
)
if [ "$GUI" = 1 ]; then
  # Qt for Windows is built without translations: the program's Qt texts in
  # Hungarian are Debian's qtbase_hu.qm, the same on every platform.
  PACKAGES+=(qt6-translations-l10n)
fi
source scripts/debian-packages.sh
install_missing_packages "${PACKAGES[@]}"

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
ui=(-DPTGSZLAH_BUILD_UI=OFF)
if [ "$GUI" = 1 ]; then
  # Qt's host tools (moc, rcc, uic) are Debian's, of the same version.
  ui=(-DPTGSZLAH_BUILD_UI=ON -DPTGSZLAH_QT_MINGW="$QT_MINGW" -DQt6_DIR="$QT_MINGW/lib/cmake/Qt6"
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
fi
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DGTest_DIR="$GTEST_CACHE/lib/cmake/GTest" "${ui[@]}" -DPTGSZLAH_BUILD_BENCH=OFF \
  -DPTGSZLAH_LINUX_BUILD="$LINUX_BUILD" >/dev/null
cmake --build "$BUILD" -j"$JOBS"
echo "built $BUILD/tools/ptgszlah-export.exe"
if [ "$GUI" = 1 ]; then
  echo "built $BUILD/src/ui/ptgszlah.exe (Qt for Windows: $QT_MINGW; its DLLs and plugins: $BUILD/windows-runtime.txt)"
fi
