#!/usr/bin/env bash
# Pictures of the program's windows running under Wine with Qt's native
# Windows platform plugin, on a virtual display (Wine needs an X display for
# it), into build-win/screenshots/:
#   wine-fooldal.png      the display with ptgszlah.exe's main window, started
#                         on the demo database from its build folder (with the
#                         DLLs and plugins copied beside it, no WINEPATH)
#   fooldal-x1.png, export-x1.png, export-smallest-x1.png, dolgozom-x1.png, ...
#                         the windows as tst_window_layout.exe draws them
#   osszesito-*-x1.png    the export's summary window (tst_summary_window.exe)
# Needs the windows built for Windows: bash scripts/build-windows.sh --gui
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/${BUILD_WIN:-build-win}
if [ ! -f "$BUILD/src/ui/ptgszlah.exe" ] || [ ! -x "$BUILD/wine-qt.sh" ]; then
  echo "error: $BUILD has no windows: build them first with bash scripts/build-windows.sh --gui" >&2
  exit 1
fi
OUT=$BUILD/screenshots
mkdir -p "$OUT"
export WINEPREFIX=${WINEPREFIX:-/var/cache/ptgszlah/wine} WINEDEBUG=-all
unset QT_QPA_PLATFORM QT_SCALE_FACTOR  # Qt's own platform: the Windows one
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ROOT/cmake/wine-run.sh" "$BUILD/tools/ptgszlah-demodb.exe" --out "$work/db" >/dev/null

export ROOT BUILD OUT work
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$ROOT/cmake/wine-run.sh" "$BUILD/src/ui/ptgszlah.exe" --db "$work/db" &
  program=$!
  # Until the main window is mapped, then a moment for it to paint.
  for _ in $(seq 1 240); do
    xwininfo -root -tree 2>/dev/null | grep -q "Autószervizek" && break
    sleep 0.5
  done
  sleep 3
  xwd -root -silent >"$work/fooldal.xwd"
  xwininfo -root -tree 2>/dev/null | grep -q "Autószervizek" && shown=1 || shown=0
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  if [ "$shown" = 1 ]; then
    python3 "$ROOT/scripts/xwd-to-png.py" "$work/fooldal.xwd" "$OUT/wine-fooldal.png"
  else
    echo "ptgszlah.exe showed no main window" >&2
  fi
  for test in tst_window_layout tst_summary_window; do
    PTGSZLAH_SCREENSHOTS="$OUT" "$BUILD/wine-qt.sh" --qtest "$BUILD/tests/ui/$test.exe" >"$work/$test.txt" 2>&1 ||
      echo "$test under the Windows platform: $(grep -c "^FAIL" "$work/$test.txt") failure(s) (the pictures are kept)" >&2
  done
'
ls "$OUT"
