#!/bin/sh
# Runs one QtTest program under Wine and shows its log: run_qtest.sh <wine-run.sh> <program.exe>
# <log file> [arguments...]. Under Wine the Windows QtTest's own standard output does not reach
# CTest, so the log goes to a file (Wine maps the Unix root to drive Z:) and is printed from there.
wine_run=$1 program=$2 log=$3
shift 3
rm -f "$log"
"$wine_run" "$program" -o "Z:$log,txt" "$@"
status=$?
if [ -f "$log" ]; then
    tr -d '\r' <"$log"
else
    echo "run_qtest.sh: $program wrote no log (exit status $status)"
fi
exit $status
