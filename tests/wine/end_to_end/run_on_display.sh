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
exec xvfb-run -a -s "-screen 0 1024x768x24" "$wine_dir/wine64" "$@"
