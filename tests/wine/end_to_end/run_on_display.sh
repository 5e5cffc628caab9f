#!/bin/sh
# Runs one Windows program under Wine with a private X server: run_on_display.sh program.exe [args...]
# Like cmake/wine-run.sh, but the program keeps DISPLAY, so the desktops it opens get a display
# (Setup needs one even when silent). Wine's session is started without DISPLAY first: the suite's
# default desktop must not come to depend on an X server that ends with this test.
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
    echo "run_on_display.sh: WINEPREFIX must name an existing Wine prefix (got '${WINEPREFIX:-}')" >&2
    exit 125
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset WAYLAND_DISPLAY
wine_dir=/usr/lib/wine
env -u DISPLAY "$wine_dir/wineserver" -p60 </dev/null >/dev/null 2>&1
env -u DISPLAY "$wine_dir/wine64" wineboot.exe </dev/null >/dev/null 2>&1

# The X server picks a free display itself (-displayfd) and reports it once it accepts clients:
# with several suites on one machine, guessing a free number races.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$display_file"' EXIT
while [ ! -s "$display_file" ]; do
    kill -0 $xvfb 2>/dev/null || { echo "run_on_display.sh: Xvfb did not start" >&2; exit 125; }
    sleep 0.1
done
DISPLAY=:$(head -n1 "$display_file")
export DISPLAY
"$wine_dir/wine64" "$@"
