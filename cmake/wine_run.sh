#!/bin/sh
# Runs one Windows program under Wine, headless and quiet: wine_run.sh PREFIX PROGRAM [ARGS...]
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || wine=$(command -v wine)
# Tests run in parallel: the first one makes the prefix, the others wait for it.
if [ ! -f "$prefix/.vox-ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.vox-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1
      touch "$prefix/.vox-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
