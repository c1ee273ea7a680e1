#!/usr/bin/env bash
# Builds the two packages into build-pkg/ and tests them:
#   build-pkg/ptgszlah_<version>_amd64.deb      Debian package (CPack, DEB)
#   build-pkg/ptgszlah-<version>-setup.exe      Windows setup program (CPack, NSIS)
# Run as root on Debian 12; installs the Debian packages it needs itself.
#   bash scripts/package.sh
# The Linux programs are built in build-pkg/linux, the Windows ones (MinGW)
# in build-pkg/windows; neither builds the tests (scripts/test.sh does).
# The Windows program ptgszlah.exe and its Qt libraries are packed when Qt
# for Windows has been built (scripts/build-qt-windows.sh); without it the
# setup program holds the command-line export and the demo generator alone.
# scripts/test-packages.sh then tests both packages
# (PTGSZLAH_SKIP_PACKAGE_TESTS=1 leaves that out).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

bash scripts/setup.sh
PACKAGES=(
  dpkg-dev lintian                  # dpkg-shlibdeps (the package's dependencies), the package's checker
  desktop-file-utils icoutils       # checkers of the desktop entry and the icon
  g++-mingw-w64-x86-64-posix        # the Windows build
  nsis                              # the Windows setup program
  wine64 wine                       # runs the setup program and what it installs
  xvfb xauth x11-utils x11-apps     # a virtual display, its windows' list (xwininfo), screenshots (xwd)
  netpbm                            # the screenshots as PNG (xwdtopnm, pnmtopng)
)
source scripts/debian-packages.sh
install_missing_packages "${PACKAGES[@]}"

OUT=$PWD/build-pkg
JOBS=${JOBS:-$(nproc)}
version=$(sed -n 's/^project(ptgszlah VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
mkdir -p "$OUT"
rm -f "$OUT/ptgszlah_${version}_amd64.deb" "$OUT/ptgszlah-${version}-setup.exe"

# The Debian package, built with Debian's hardening flags (dpkg-buildflags:
# fortified functions, stack protector, read-only relocations, bound now).
t0=$(date +%s)
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$OUT/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DPTGSZLAH_BUILD_TESTS=OFF -DPTGSZLAH_BUILD_BENCH=OFF >/dev/null
cmake --build "$OUT/linux" -j"$JOBS"
(cd "$OUT/linux" && cpack -G DEB -B "$OUT/linux/cpack")
mv "$OUT/linux/cpack/ptgszlah_${version}_amd64.deb" "$OUT/"
t1=$(date +%s)

# The Windows setup program, with the program and Qt's libraries when Qt for
# Windows is there (the same options as scripts/build-windows.sh --gui).
windows_args=(-DPTGSZLAH_BUILD_UI=OFF)
QT_MINGW=${PTGSZLAH_QT_MINGW:-/var/cache/ptgszlah/qt6-mingw-6.4.2}
if [ -f "$QT_MINGW/.built-by-ptgszlah" ] && [ -f "$QT_MINGW/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  windows_args=(-DPTGSZLAH_BUILD_UI=ON -DPTGSZLAH_QT_MINGW="$QT_MINGW" -DQt6_DIR="$QT_MINGW/lib/cmake/Qt6"
                -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
else
  echo "package.sh: no Qt for Windows in $QT_MINGW (scripts/build-qt-windows.sh builds it):" \
       "the setup program holds the command-line export and the demo generator only" >&2
fi
export WINEPREFIX=${WINEPREFIX:-/var/cache/ptgszlah/wine} WINEDEBUG=-all
mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then  # the build runs its drawing tool under Wine
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
cmake -S . -B "$OUT/windows" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DPTGSZLAH_BUILD_TESTS=OFF -DPTGSZLAH_BUILD_BENCH=OFF "${windows_args[@]}" >/dev/null
cmake --build "$OUT/windows" -j"$JOBS"
(cd "$OUT/windows" && cpack -G NSIS -B "$OUT/windows/cpack")
mv "$OUT/windows/cpack/ptgszlah-${version}-setup.exe" "$OUT/"
t2=$(date +%s)

echo
ls -l "$OUT/ptgszlah_${version}_amd64.deb" "$OUT/ptgszlah-${version}-setup.exe"
echo "built in $((t1 - t0)) s (Debian package) and $((t2 - t1)) s (Windows setup program)"

if [ "${PTGSZLAH_SKIP_PACKAGE_TESTS:-0}" != 1 ]; then
  bash scripts/test-packages.sh "$OUT" "$version"
fi
echo "package.sh took $(($(date +%s) - started)) s"
