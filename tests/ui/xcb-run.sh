#!/bin/sh
# Runs a window test on a real X display: a virtual one (Xvfb, 1920x1080)
# with a window manager (openbox), Qt's xcb platform, as a user's desktop
# has them. Painting, focus and activation then go through an X server and
# a window manager, not through Qt's offscreen platform.
#   xcb-run.sh PROGRAM [ARGUMENTS...]
set -eu
if [ -z "${PTGSZLAH_XCB_INNER:-}" ]; then
  # Each test has a server of its own: -a takes the first free display
  # number from one that depends on this process, so that tests started at
  # the same moment do not reach for the same one.
  PTGSZLAH_XCB_INNER=1 exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi
unset PTGSZLAH_XCB_INNER
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The window manager is ready when it has put its mark on the root window.
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1))
  if [ $i -gt 100 ]; then
    echo "xcb-run.sh: the window manager (openbox) did not start" >&2
    kill $wm 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
rc=0
QT_QPA_PLATFORM=xcb "$@" || rc=$?
kill $wm 2>/dev/null || true
wait $wm 2>/dev/null || true
exit $rc
