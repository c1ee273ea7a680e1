#!/bin/sh
# Runs a Windows program under Wine, quietly, in the project's Wine prefix
# (made by scripts/build-windows.sh). CTest uses it as the cross-compiling
# emulator, so the tests of build-win/ run through it unchanged.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-/var/cache/ptgszlah/wine}"
exec wine "$@"
