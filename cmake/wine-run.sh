#!/usr/bin/env bash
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
# Every program gets the suite's X display (scripts/test-windows starts one Xvfb and names it in
# QUILLET_WINE_DISPLAY), console programs too. Wine starts the desktop's explorer.exe from the first
# program of the session that needs it, with that program's environment, and every window made in
# the session afterwards goes through the display driver that explorer loaded. A console program
# started without DISPLAY left a desktop without one, kept up by the programs after it: the window
# programs then loaded no X driver, their windows never reached the display, and they slept until
# CTest's limit. A test that sets QUILLET_WINE_USE_DISPLAY cannot run without the display (Qt's
# Windows platform, Wine's printer driver).
if [ -n "${QUILLET_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$QUILLET_WINE_DISPLAY
elif [ -n "${QUILLET_WINE_USE_DISPLAY:-}" ]; then
    echo "wine-run.sh: this test needs QUILLET_WINE_DISPLAY (an X display, e.g. Xvfb)" >&2
    exit 125
else
    unset DISPLAY
fi

# Each program has a deadline of its own, well under CTest's, so that a hang fails soon and says
# what it looked like: QUILLET_WINE_DEADLINE seconds (a test with long programs sets more).
deadline=${QUILLET_WINE_DEADLINE:-100}

# What a program still running at its deadline shows: its display, the windows and the Wine processes
# of the session (with the display each was started with), beside its own output printed after it.
proc_text() { tr '\0' '\n' <"$1"; } 2>/dev/null
report_hang() { # program
    echo "wine-run.sh: $1 still running after $deadline s: stopped"
    if [ -n "${DISPLAY:-}" ]; then
        local shot=$PWD/hang-$(basename "$1" .exe)-$$.png
        if import -display "$DISPLAY" -window root "$shot" 2>/dev/null; then
            echo "screenshot of $DISPLAY: $shot"
        fi
        echo "windows on $DISPLAY:"
        xwininfo -display "$DISPLAY" -root -children 2>&1 | grep '^ *0x'
    fi
    echo "Wine processes of $WINEPREFIX:"
    local dir
    for dir in /proc/[0-9]*; do
        [ "${dir#/proc/}" != $$ ] && proc_text "$dir/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        proc_text "$dir/cmdline" | grep -q '\(wine\|\.exe\)' || continue
        printf '  %s %s [%s]\n' "${dir#/proc/}" "$(proc_text "$dir/cmdline" | tr '\n' ' ')" \
            "$(proc_text "$dir/environ" | grep '^DISPLAY=' || echo 'no DISPLAY')"
    done
}

#
# The program's own output goes through files, not straight into CTest's pipes: Wine starts some
# helpers on demand (explorer.exe for the desktop, on the first call that needs a window station)
# from whichever program asks first, and such a helper, inheriting the pipes and outliving the
# program, kept CTest waiting until its timeout although the test had passed.
wine_dir=/usr/lib/wine
"$wine_dir/wineserver" -p60 </dev/null >/dev/null 2>&1
"$wine_dir/wine64" wineboot.exe </dev/null >/dev/null 2>&1
output=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
"$wine_dir/wine64" "$@" </dev/null >"$output/out" 2>"$output/err" &
program=$!
sleep "$deadline" </dev/null >/dev/null 2>&1 &
timer=$!
ended=
wait -n -p ended "$program" "$timer"
status=$?
if [ "$ended" = "$program" ]; then
    kill "$timer" 2>/dev/null
else
    report_hang "$1" >&2
    kill -KILL "$program" 2>/dev/null
    { wait "$program"; } 2>/dev/null
    status=124
fi
cat "$output/out"
cat "$output/err" >&2
rm -rf "$output"
exit $status
