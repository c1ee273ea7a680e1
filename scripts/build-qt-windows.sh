#!/usr/bin/env bash
# Builds Qt 6.4.2 for 64-bit Windows (Core, Gui, Widgets, Test, the Windows
# platform plugin) from Debian's own source package qt6-base, with Debian's
# MinGW-w64 cross compiler, and installs it into a cache folder outside any
# build tree, which later runs reuse:
#   bash scripts/build-qt-windows.sh      # prints the folder at the end
# The folder is /var/cache/ptgszlah/qt6-mingw-6.4.2 unless PTGSZLAH_QT_MINGW
# names another. When Qt is already there (the completion mark written last),
# the script only prints where it is. It takes about 25 minutes on 2 cores.
# Debian 12 has no Qt built for Windows and nothing is fetched from elsewhere:
# the source comes from the Debian archive through a source list of this
# script's own (the machine's lists are left as they are); the host tools
# (moc, rcc, uic) are Debian's installed ones, which must be the same version.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

QT_VERSION=6.4.2
DEBIAN_VERSION=6.4.2+dfsg-10
PREFIX=${PTGSZLAH_QT_MINGW:-/var/cache/ptgszlah/qt6-mingw-$QT_VERSION}
# Sources and build tree; removed after a successful build.
WORK=${PTGSZLAH_QT_WORK:-$(dirname "$PREFIX")/qt6-mingw-$QT_VERSION-work}
DONE_MARK=$PREFIX/.built-by-ptgszlah
# Our patches to Debian's source (each file's header says why).
PATCHES=("$ROOT/cmake/patches/qt6-base-$QT_VERSION-no-opengl.patch"
         "$ROOT/cmake/patches/qt6-base-$QT_VERSION-no-direct2d.patch")

if [ -f "$DONE_MARK" ] && [ -f "$PREFIX/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "Qt $QT_VERSION for Windows: $PREFIX"
  exit 0
fi

PACKAGES=(
  cmake ninja-build                 # build
  g++-mingw-w64-x86-64-posix        # the cross compiler (GCC 12, posix threads)
  dpkg-dev                          # apt-get source unpacks with dpkg-source
  patch xz-utils perl               # the patch below; Qt's syncqt is Perl
  qt6-base-dev qt6-base-dev-tools   # the host's Qt: moc, rcc, uic and their CMake files
)
source scripts/debian-packages.sh
install_missing_packages "${PACKAGES[@]}"
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
if [ "${host_version%%+*}" != "$QT_VERSION" ]; then
  echo "error: the host's Qt tools are $host_version; cross-building Qt $QT_VERSION needs the same version (qt6-base-dev-tools $DEBIAN_VERSION)" >&2
  exit 1
fi

mkdir -p "$WORK"
cd "$WORK"
SRC=$WORK/qt6-base-$QT_VERSION+dfsg
if [ ! -f "$SRC/.unpacked-by-ptgszlah" ]; then
  # A source list, package lists and a package cache of our own: the
  # machine's apt state is not touched.
  rm -rf "$SRC" apt
  mkdir -p apt/lists/partial apt/cache/archives/partial
  cat >apt/sources.list <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
EOF
  APT=(apt-get -q -o Dir::Etc::sourcelist="$WORK/apt/sources.list" -o Dir::Etc::sourceparts=-
       -o Dir::State::Lists="$WORK/apt/lists" -o Dir::Cache="$WORK/apt/cache")
  "${APT[@]}" update
  "${APT[@]}" source "qt6-base=$DEBIAN_VERSION"   # unpacks with Debian's patches applied
  touch "$SRC/.unpacked-by-ptgszlah"
fi
for p in "${PATCHES[@]}"; do
  mark=$SRC/.applied-$(basename "$p")
  if [ ! -f "$mark" ]; then
    patch -d "$SRC" -p1 --forward <"$p"
    touch "$mark"
  fi
done

# Shared libraries (the toolchain's -static is for executables only). What
# the program does not use is left out; the libraries Qt bundles are used
# instead of system ones (there are none for MinGW). tabletevent is off
# because Debian's repack removes 3rdparty/wintab.
OFF=(sql network dbus opengl printsupport concurrent xml vulkan zstd tabletevent direct2d
     system_zlib system_pcre2 system_freetype system_harfbuzz system_png system_jpeg
     system_doubleconversion)
features=()
for f in "${OFF[@]}"; do features+=("-DFEATURE_$f=OFF"); done

cmake -S "$SRC" -B "$WORK/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  "${features[@]}"
JOBS=${JOBS:-$(nproc)}
nice -n 5 cmake --build "$WORK/build" -j"$JOBS"

# Installed whole or not at all: a half-installed folder has no mark and is
# installed again on the next run.
rm -rf "$PREFIX"
cmake --install "$WORK/build"
echo "qt6-base $DEBIAN_VERSION, patches: ${PATCHES[*]##*/}" >"$DONE_MARK"
cd /
rm -rf "$WORK"
echo "Qt $QT_VERSION for Windows: $PREFIX"
