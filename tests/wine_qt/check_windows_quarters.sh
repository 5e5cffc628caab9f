#!/usr/bin/env bash
# A sheet of four labels (A4, 2 x 2) printed in quarters with white margins trimmed, through Qt's
# Windows print engine under Wine into a CUPS label queue, read back on the Linux side: the job is
# found by its title in CUPS's spool, and cups-pdf's PDF must hold four pages of the queue's
# 100 x 150 mm paper, each one label in reading order at true size (its 95 mm frame 95 mm wide),
# whose Code 128 zbarimg reads from a 203-dpi render.
#   check_windows_quarters.sh <wine-run.sh> <windows_print_job.exe> <work dir> <queue>
set -euo pipefail
wine_run=$1 program=$2 work=$3 queue=$4
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$work"
mkdir -p "$work"
title="quillet-wine-quarters-$$-$RANDOM$RANDOM"
marker=$work/started
touch "$marker"

QUILLET_WINE_USE_DISPLAY=1 "$wine_run" "$program" "$queue" 1 210 297 "Z:$work/sheet.pdf" "$title" \
    kind=four-up area=quarters trim -platform windows || fail "the Windows print job ended with status $?"

spooled=$(find /var/spool/cups -maxdepth 1 -name 'd*-001' -newer "$marker" -print0 |
    xargs -0 -r grep -l -F -x "%%Title: $title" | head -n 1)
[ -n "$spooled" ] || fail "no job titled $title in the CUPS spool"
job=$(basename "$spooled" | sed 's/^d0*\([0-9]*\)-001$/\1/')
echo "CUPS job $queue-$job"

out_dir=$(getent passwd "$(id -un)" | cut -d: -f6)/PDF
pdf=
# Other engineers' jobs share the queue; the limit is generous for a loaded machine.
for _ in $(seq 1 600); do
    pdf=$(find "$out_dir" -maxdepth 1 -name "*-job_$job.pdf" | head -n 1)
    [ -n "$pdf" ] && [ -s "$pdf" ] && mutool info "$pdf" >/dev/null 2>&1 && break
    sleep 0.5
done
[ -n "$pdf" ] || fail "cups-pdf wrote no PDF for job $job in $out_dir"
echo "cups-pdf output $pdf"
pages=$(mutool info "$pdf" | sed -n 's/^Pages: //p')
[ "$pages" = 4 ] || fail "$pages pages, not one a label"

for n in 1 2 3 4; do
    mutool draw -q -r 203 -c gray -o "$work/sheet$n.png" "$pdf" "$n"
    symbols=$(zbarimg -q "$work/sheet$n.png" || true)
    [ "$symbols" = "CODE-128:LBL-$n-9042" ] || fail "sheet $n reads '$symbols', not label $n's code"
    # The frame's width in dots at 203 dpi: 95 mm is 759.2 dots at true size.
    width=$(convert "$work/sheet$n.png" -threshold 50% -negate -trim -format '%w' info:)
    [ "$width" -ge 756 ] && [ "$width" -le 763 ] || fail "sheet $n's label is $width dots wide, not 759"
done
echo "PASS: job $job on $queue: four sheets, one label each in reading order, at true size, every code read"
