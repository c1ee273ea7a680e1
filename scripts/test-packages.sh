#!/usr/bin/env bash
# Tests the packages that scripts/package.sh built (it calls this script):
#   bash scripts/test-packages.sh [build-pkg] [version]
# The Debian package: its file list, its dependencies, lintian (no error),
# its programs unpacked into a scratch root, then really installed (dpkg -i):
# the export writes the build's document, the program's window comes up on
# a virtual display, and dpkg -r removes it all. Left out when a package
# named ptgszlah is installed already (it is not replaced), or with
# PTGSZLAH_NO_DPKG_INSTALL=1.
# The Windows setup program, in a Wine prefix of its own (a copy of the
# project's, under /tmp, removed at the end): /S installs silently; the
# installed folder, Start-menu entry and uninstall entry are as they should
# be; the installed ptgszlah-export.exe writes the Linux document byte for
# byte and ptgszlah-demodb.exe the Linux tables; the installed ptgszlah.exe
# (when packed) shows its main window on a virtual display; the uninstaller
# (/S) leaves nothing behind.
# Screenshots of the programs' windows go to build-pkg/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(realpath "${1:-build-pkg}")
version=${2:-$(sed -n 's/^project(ptgszlah VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
DEB=$OUT/ptgszlah_${version}_amd64.deb
SETUP=$OUT/ptgszlah-${version}-setup.exe
LINUX=$OUT/linux
TITLE="Autószervizek nettó PTGSZLAH feladás készitő modulja"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d /tmp/ptgszlah-pkgtest.XXXXXX)
WINEPREFIX_OWN=""
cleanup() {
  if [ -n "$WINEPREFIX_OWN" ]; then
    WINEPREFIX=$WINEPREFIX_OWN wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX_OWN"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$OUT/screenshots"

# A demo database, written for 2025 so that the figures stay put, and the
# build's document of it.
"$LINUX/tools/ptgszlah-demodb" --out "$work/db" --year 2025 >/dev/null
EXPORT_ARGS=(--from 2025.01.01 --to 2025.12.31 --payment "Nem érdekes")
cp -r "$work/db" "$work/db-build"
"$LINUX/tools/ptgszlah-export" --db "$work/db-build" "${EXPORT_ARGS[@]}" --folder "$work/out-build" >/dev/null 2>&1
REFERENCE=$work/out-build/ptgszlah.xml
[ -s "$REFERENCE" ] || { echo "the build's export wrote no document" >&2; exit 1; }

# Waits (up to 60 s) for a window of that title on the display; saves a
# screenshot of the screen to $2 when it is there.
window_up() {
  local title=$1 shot=$2
  for _ in $(seq 120); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then
      sleep 1  # painted
      xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$shot" 2>/dev/null || rm -f "$shot"
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# ---------------------------------------------------------------- Debian
echo "== $DEB ($(stat -c %s "$DEB") bytes)"
want_deb=$(printf '%s\n' \
  ./usr/bin/ptgszlah ./usr/bin/ptgszlah-export ./usr/bin/ptgszlah-demodb \
  ./usr/share/applications/ptgszlah.desktop \
  ./usr/share/doc/ptgszlah/changelog.gz ./usr/share/doc/ptgszlah/copyright \
  ./usr/share/doc/ptgszlah/felhasznaloi-utmutato.md \
  ./usr/share/doc/ptgszlah/examples/aliases.conf \
  ./usr/share/man/man1/ptgszlah.1.gz ./usr/share/man/man1/ptgszlah-export.1.gz \
  ./usr/share/man/man1/ptgszlah-demodb.1.gz \
  $(for s in 16 24 32 48 64 128 256; do echo ./usr/share/icons/hicolor/${s}x${s}/apps/ptgszlah.png; done) | sort)
have_deb=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | sort)
if [ "$have_deb" = "$want_deb" ]; then pass "the package's files"; else
  fail "the package's files differ from the expected ones:"; diff <(echo "$want_deb") <(echo "$have_deb") >&2 || true
fi
owners=$(dpkg-deb -c "$DEB" | awk '{print $2}' | sort -u)
[ "$owners" = "root/root" ] && pass "owned by root" || fail "owners in the package: $owners"
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-translations-l10n; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
pass "Depends: $depends"
lintian_out=$(lintian --no-tag-display-limit "$DEB" 2>&1 || true)
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors:"; grep '^E:' <<<"$lintian_out" >&2
else pass "lintian: no error"; fi
grep -E '^[WI]:' <<<"$lintian_out" | sed 's/^/  lintian /' || true

# Unpacked into a scratch root.
dpkg-deb -x "$DEB" "$work/root"
cmp -s "$work/root/usr/share/doc/ptgszlah/felhasznaloi-utmutato.md" docs/felhasznaloi-utmutato.md &&
  pass "the user guide is docs/felhasznaloi-utmutato.md" || fail "the packed user guide is not docs/felhasznaloi-utmutato.md"
cp -r "$work/db" "$work/db-x"
if "$work/root/usr/bin/ptgszlah-export" --db "$work/db-x" "${EXPORT_ARGS[@]}" --folder "$work/out-x" >/dev/null 2>&1 &&
   cmp -s "$REFERENCE" "$work/out-x/ptgszlah.xml"; then
  pass "the unpacked ptgszlah-export writes the build's document"
else fail "the unpacked ptgszlah-export does not write the build's document"; fi
"$work/root/usr/bin/ptgszlah-demodb" --out "$work/db-demo-x" --year 2025 >/dev/null
if diff -r "$work/db" "$work/db-demo-x" >/dev/null; then pass "the unpacked ptgszlah-demodb writes the build's tables"
else fail "the unpacked ptgszlah-demodb writes other tables than the build's"; fi

# Really installed, then removed.
if [ "${PTGSZLAH_NO_DPKG_INSTALL:-0}" = 1 ]; then
  echo "skipped: dpkg -i (PTGSZLAH_NO_DPKG_INSTALL=1)"
elif dpkg-query -W -f='${Status}' ptgszlah 2>/dev/null | grep -q "installed"; then
  echo "skipped: dpkg -i (a package ptgszlah is installed already; it is left as it is)"
else
  if dpkg -i "$DEB" >"$work/dpkg-i.log" 2>&1; then
    pass "dpkg -i"
    [ "$(command -v ptgszlah-export)" = /usr/bin/ptgszlah-export ] || fail "ptgszlah-export is not on the PATH"
    cp -r "$work/db" "$work/db-i"
    if ptgszlah-export --db "$work/db-i" "${EXPORT_ARGS[@]}" --folder "$work/out-i" >/dev/null 2>&1 &&
       cmp -s "$REFERENCE" "$work/out-i/ptgszlah.xml"; then
      pass "the installed ptgszlah-export writes the build's document"
    else fail "the installed ptgszlah-export does not write the build's document"; fi
    man -w ptgszlah-export >/dev/null 2>&1 && pass "man ptgszlah-export" || fail "man finds no page ptgszlah-export"
    # The desktop entry's command, as a menu starts it, on a virtual display.
    exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/ptgszlah.desktop)
    cp -r "$work/db" "$work/db-gui"
    export PTGSZLAH_GUI_DB=$work/db-gui PTGSZLAH_EXEC=$exec_line PTGSZLAH_SHOT=$OUT/screenshots/linux-fooldal.png
    if xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f window_up)"'
        $PTGSZLAH_EXEC --db "$PTGSZLAH_GUI_DB" & pid=$!
        if window_up "'"$TITLE"'" "$PTGSZLAH_SHOT" && kill -0 $pid 2>/dev/null; then ok=0; else ok=1; fi
        kill $pid 2>/dev/null; wait $pid 2>/dev/null; exit $ok'; then
      pass "the installed ptgszlah shows its main window ($PTGSZLAH_SHOT)"
    else fail "the installed ptgszlah shows no main window"; fi
  else
    fail "dpkg -i failed: $(cat "$work/dpkg-i.log")"
  fi
  if dpkg -r ptgszlah >"$work/dpkg-r.log" 2>&1; then
    left=$(ls /usr/bin/ptgszlah /usr/bin/ptgszlah-export /usr/bin/ptgszlah-demodb \
              /usr/share/applications/ptgszlah.desktop /usr/share/doc/ptgszlah 2>/dev/null || true)
    [ -z "$left" ] && pass "dpkg -r removes it all" || fail "left after dpkg -r: $left"
  else fail "dpkg -r failed: $(cat "$work/dpkg-r.log")"; fi
fi

# ---------------------------------------------------------------- Windows
echo "== $SETUP ($(stat -c %s "$SETUP") bytes)"
WINEPREFIX_OWN=$(mktemp -d /tmp/ptgszlah-wine.XXXXXX)
if [ -f /var/cache/ptgszlah/wine/system.reg ]; then
  cp -a /var/cache/ptgszlah/wine/. "$WINEPREFIX_OWN/"
fi
export WINEPREFIX=$WINEPREFIX_OWN WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
wineserver -w
drive_c=$WINEPREFIX/drive_c
instdir="$drive_c/Program Files/ptgszlah"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ptgszlah $version"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ptgszlah'

# What the prefix holds before: the uninstaller must leave it so.
snapshot() { (cd "$drive_c" && find . -path ./windows -prune -o -print | grep -v -i -e '/temp/' -e '/temp$' | sort); }
before=$(snapshot)

wine "$SETUP" /S
wineserver -w
gui=0
[ -f "$instdir/ptgszlah.exe" ] && gui=1
want_win="Uninstall.exe aliases.conf.example ptgszlah-demodb.exe ptgszlah-export.exe"
if ((gui)); then
  # Qt's DLLs, plugins and Hungarian texts as the Windows build lists them
  # (file, tab, folder), and the user guide.
  want_win+=" ptgszlah.exe ptgszlah.ico felhasznaloi-utmutato.md $(awk -F'\t' '{n = $1; sub(/.*\//, "", n);
    print ($2 == "." ? n : $2 "/" n)}' "$OUT/windows/windows-runtime.txt")"
fi
want_win=$(tr ' ' '\n' <<<"$want_win" | grep -v '^$' | sort)
have_win=$( (cd "$instdir" 2>/dev/null && find . -type f | sed 's|^\./||' | sort) )
if [ "$have_win" = "$want_win" ]; then pass "the installed files ($(wc -l <<<"$have_win"))"; else
  fail "the installed files differ from the expected ones:"; diff <(echo "$want_win") <(echo "$have_win") >&2 || true
fi
if ((gui)); then
  cmp -s "$instdir/felhasznaloi-utmutato.md" docs/felhasznaloi-utmutato.md &&
    cmp -s "$instdir/translations/qtbase_hu.qm" /usr/share/qt6/translations/qtbase_hu.qm &&
    pass "the user guide and Qt's Hungarian texts beside ptgszlah.exe" ||
    fail "the installed user guide or translations/qtbase_hu.qm is not the build's"
fi
[ -f "$menu/Uninstall.lnk" ] && pass "the Start-menu folder" || fail "no Start-menu folder $menu"
if ((gui)); then
  [ -f "$menu/PTGSZLAH adatfeladás.lnk" ] && pass "the Start-menu entry of the program" ||
    fail "no Start-menu entry for ptgszlah.exe in $menu"
fi
wine reg query "$uninstall_key" >/dev/null 2>&1 && pass "the uninstall entry" || fail "no uninstall entry $uninstall_key"
# Installed again over itself (the setup program first runs the old
# uninstaller): the same files.
wine "$SETUP" /S
wineserver -w
again=$( (cd "$instdir" 2>/dev/null && find . -type f | sed 's|^\./||' | sort) )
[ "$again" = "$have_win" ] && pass "installed again over itself" || fail "installed again, the files differ: $again"

cp -r "$work/db" "$work/db-w"
if wine "C:\\Program Files\\ptgszlah\\ptgszlah-export.exe" --db "$(winepath -w "$work/db-w")" "${EXPORT_ARGS[@]}" \
     --folder "$(winepath -w "$work/out-w")" >/dev/null 2>&1 && cmp -s "$REFERENCE" "$work/out-w/ptgszlah.xml"; then
  pass "the installed ptgszlah-export.exe writes the Linux document byte for byte"
else fail "the installed ptgszlah-export.exe does not write the Linux document"; fi
wine "C:\\Program Files\\ptgszlah\\ptgszlah-demodb.exe" --out "$(winepath -w "$work/db-demo-w")" --year 2025 >/dev/null 2>&1 || true
if diff -r "$work/db" "$work/db-demo-w" >/dev/null 2>&1; then pass "the installed ptgszlah-demodb.exe writes the Linux tables"
else fail "the installed ptgszlah-demodb.exe writes other tables than Linux"; fi

if ((gui)); then
  cp -r "$work/db" "$work/db-wgui"
  export PTGSZLAH_GUI_DB; PTGSZLAH_GUI_DB=$(winepath -w "$work/db-wgui")
  export PTGSZLAH_SHOT=$OUT/screenshots/wine-fooldal.png
  if xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f window_up)"'
      wine "C:\\Program Files\\ptgszlah\\ptgszlah.exe" --db "$PTGSZLAH_GUI_DB" & pid=$!
      if window_up "'"$TITLE"'" "$PTGSZLAH_SHOT" && kill -0 $pid 2>/dev/null; then ok=0; else ok=1; fi
      kill $pid 2>/dev/null; wineserver -k; wait $pid 2>/dev/null; exit $ok'; then
    pass "the installed ptgszlah.exe shows its main window under Wine ($PTGSZLAH_SHOT)"
  else fail "the installed ptgszlah.exe shows no main window under Wine"; fi
  wineserver -w
else
  echo "skipped: ptgszlah.exe (the setup program holds no Windows program: Qt for Windows was not built)"
fi

wine "C:\\Program Files\\ptgszlah\\Uninstall.exe" /S
wineserver -w
after=$(snapshot)
if [ "$after" = "$before" ] && [ ! -e "$instdir" ] && [ ! -e "$menu" ]; then
  pass "the uninstaller removes the folder and the Start-menu entry, and nothing else is left"
else fail "left after uninstalling:"; diff <(echo "$before") <(echo "$after") >&2 || true; fi
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is left" || pass "the uninstall entry is removed"
wine reg query 'HKLM\Software\ptgszlah developers\ptgszlah' >/dev/null 2>&1 &&
  fail "the program's registry key is left" || pass "the program's registry key is removed"

if ((failures)); then echo "test-packages.sh: $failures failure(s)" >&2; exit 1; fi
echo "test-packages.sh: every check passed"
