#!/bin/sh
# Runs one Windows program under Wine for CTest: wine-run.sh program.exe [args...]
#
# WINEPREFIX must name a prefix that already exists (scripts/test-windows makes one per run);
# creating one here would race between parallel tests and cost seconds each.
#
# Wine's session (wineserver, services started by wineboot) is started detached from our stdout
# and stderr first: those services outlive the program, and if they inherited CTest's pipes CTest
# would wait on them until its timeout. The debugger is disabled so that a crash ends the program
# with its exception status instead of landing in winedbg, which sometimes ended with status 0.
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
    echo "wine-run.sh: WINEPREFIX must name an existing Wine prefix (got '${WINEPREFIX:-}')" >&2
    exit 125
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset WAYLAND_DISPLAY
# Console programs run headless. A test that sets QUILLET_WINE_USE_DISPLAY gets the X display of
# the suite (scripts/test-windows starts one Xvfb and names it in QUILLET_WINE_DISPLAY): Qt's
# Windows platform and Wine's printer driver need one.
if [ -n "${QUILLET_WINE_USE_DISPLAY:-}" ]; then
    if [ -z "${QUILLET_WINE_DISPLAY:-}" ]; then
        echo "wine-run.sh: this test needs QUILLET_WINE_DISPLAY (an X display, e.g. Xvfb)" >&2
        exit 125
    fi
    export DISPLAY=$QUILLET_WINE_DISPLAY
else
    unset DISPLAY
fi

#
# The program's own output goes through files, not straight into CTest's pipes: Wine starts some
# helpers on demand (explorer.exe for the desktop, on the first call that needs a window station)
# from whichever program asks first, and such a helper, inheriting the pipes and outliving the
# program, kept CTest waiting until its timeout although the test had passed.
wine_dir=/usr/lib/wine
"$wine_dir/wineserver" -p60 </dev/null >/dev/null 2>&1
"$wine_dir/wine64" wineboot.exe </dev/null >/dev/null 2>&1
output=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
status=0
"$wine_dir/wine64" "$@" </dev/null >"$output/out" 2>"$output/err" || status=$?
cat "$output/out"
cat "$output/err" >&2
rm -rf "$output"
exit $status
