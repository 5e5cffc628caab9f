#!/usr/bin/env bash
# Prints through Qt's Windows print engine under Wine into a CUPS queue and reads the result back
# on the Linux side: finds the job by its unique title in CUPS's spool, waits for it to complete,
# and checks its copy count and cups-pdf's PDF (paper size, pages, and where the page image lies,
# from a MuPDF render at 72 dpi, so one pixel is one point). With "turned" the job turns pages to
# fit, and the page must lie turned a quarter turn clockwise: at its size with width and height
# swapped, its red top-left corner at the top right. Every job is also read back from the
# PostScript that Wine's driver wrote (cups-pdf's Ghostscript re-encodes the images it converts):
# the page's images must have reached the driver 1:1 at the depth the page needs (24-bit colour,
# 8-bit for a page of greys, 1 bit for a label on the black-and-white label printer, also one with a
# colour logo, which the job makes black and white itself) and be the job's own render
# exactly (wineps_page.py).
# With "untitled" the program sets no document name of its own (the real window's print command):
# Qt names every such job "document1", and the job is the new one whose page is this run's own.
#   check_windows_print.sh <wine-run.sh> <windows_print_job.exe> <work dir> <queue> <copies>
#                          <page width mm> <page height mm> <paper width pt> <paper height pt>
#                          [turned] [grey | label | logo | text-clip] [dpi=XxY: asked of the driver first]
#                          [untitled]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$1 program=$2 work=$3 queue=$4 copies=$5 width_mm=$6 height_mm=$7 paper_w=$8 paper_h=$9
shift 9
turned= kind=colour depth=24 untitled=
job_options=("reference=Z:$work/render.ppm")
for option in "$@"; do
    case $option in
    turned)
        turned=turned
        job_options+=(rotate-to-fit)
        ;;
    grey) kind=grey depth=8 ;;
    label) kind=label depth=1 ;;
    logo) kind=logo depth=1 ;;
    text-clip) kind=text-clip depth=1 ;;
    dpi=*) job_options+=("$option") ;;
    untitled) untitled=untitled ;;
    *) echo "check_windows_print.sh: unknown option $option" >&2; exit 2 ;;
    esac
done
job_options+=("kind=$kind")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
title="quillet-wine-$queue-$copies-$$-$RANDOM$RANDOM"
marker=$work/started
touch "$marker"

QUILLET_WINE_USE_DISPLAY=1 "$wine_run" "$program" "$queue" "$copies" "$width_mm" "$height_mm" \
    "Z:$work/page.pdf" "$title" "${job_options[@]}" -platform windows ||
    fail "the Windows print job ended with status $?"

# Wine hands the job to CUPS before EndDoc returns, so its spooled PostScript is there by now.
new_jobs() { # title
    find /var/spool/cups -maxdepth 1 -name 'd*-001' -newer "$marker" -print0 | xargs -0 -r grep -l -F -x "%%Title: $1"
}
if [ -z "$untitled" ]; then
    spooled=$(new_jobs "$title" | head -n 1)
    [ -n "$spooled" ] || fail "no job titled $title in the CUPS spool"
    python3 "$here/wineps_page.py" "$spooled" "$work/render.ppm" "$depth" || fail "what reached the driver"
else
    spooled=
    for candidate in $(new_jobs document1); do
        if python3 "$here/wineps_page.py" "$candidate" "$work/render.ppm" "$depth" >"$work/page-check" 2>&1; then
            spooled=$candidate
            cat "$work/page-check"
            break
        fi
    done
    [ -n "$spooled" ] || fail "none of the new jobs named document1 holds this run's page"
fi
job=$(basename "$spooled" | sed 's/^d0*\([0-9]*\)-001$/\1/')
echo "CUPS job $queue-$job"

attributes() {
    cat >"$work/get-job.test" <<'TEST'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR keyword requested-attributes copies,job-state
  DISPLAY copies
  DISPLAY job-state
}
TEST
    ipptool -t -v -d "job=$job" "ipp://localhost/printers/$queue" "$work/get-job.test" 2>/dev/null || true
}
attribute() { sed -n "s/^ *$1 ([^)]*) = //p" <<<"$2" | tail -n 1; }

# Other engineers' jobs share the queue; the limit is generous for a loaded machine.
state=
for _ in $(seq 1 600); do
    answer=$(attributes)
    state=$(attribute job-state "$answer")
    case $state in completed | canceled | aborted) break ;; esac
    sleep 0.5
done
[ "$state" = completed ] || fail "job $job ended as '$state'"
[ "$(attribute copies "$answer")" = "$copies" ] ||
    fail "job $job reached CUPS with $(attribute copies "$answer") copies, not $copies"

out_dir=$(getent passwd "$(id -un)" | cut -d: -f6)/PDF
pdf=$(find "$out_dir" -maxdepth 1 -name "*-job_$job.pdf" | head -n 1)
[ -n "$pdf" ] || fail "cups-pdf wrote no PDF for job $job in $out_dir"
echo "cups-pdf output $pdf"

info=$(mutool info "$pdf")
pages=$(sed -n 's/^Pages: //p' <<<"$info")
# The driver asks for the copies in the PostScript; cups-pdf's Ghostscript makes them pages.
[ "$pages" = "$copies" ] || fail "$pages pages for one page in $copies copies"
read -r box_w box_h < <(grep -A1 '^Mediaboxes' <<<"$info" | tail -n 1 |
    sed 's/.*\[ *\([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) *\].*/\1 \2 \3 \4/' |
    awk '{ print $3 - $1, $4 - $2 }')
awk -v w="$box_w" -v h="$box_h" -v pw="$paper_w" -v ph="$paper_h" \
    'BEGIN { exit !((w - pw) ^ 2 < 1 && (h - ph) ^ 2 < 1) }' ||
    fail "paper is $box_w x $box_h pt, not the queue's $paper_w x $paper_h pt"

if [ "$kind" != colour ]; then
    echo "PASS: job $job on $queue: $copies copies, $box_w x $box_h pt paper, $kind page at $depth bits a pixel"
    exit 0
fi
mutool draw -q -r 72 -c rgb -o "$work/page1.png" "$pdf" 1

# A turned page lies on the paper with its width and height swapped.
if [ "$turned" = turned ]; then read -r width_mm height_mm <<<"$height_mm $width_mm"; fi
# Expected: the page at its own size, centred on the paper. Points 4 pt inside each edge must be
# the page's colour, points 4 pt outside (where on the paper) white.
read -r x0 y0 x1 y1 < <(awk -v w="$width_mm" -v h="$height_mm" -v pw="$box_w" -v ph="$box_h" 'BEGIN {
    iw = w / 25.4 * 72; ih = h / 25.4 * 72
    printf "%.1f %.1f %.1f %.1f\n", (pw - iw) / 2, (ph - ih) / 2, (pw + iw) / 2, (ph + ih) / 2 }')
echo "page image expected at ($x0, $y0)-($x1, $y1) pt"
samples=$(awk -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" -v pw="$box_w" -v ph="$box_h" \
    -v turned="$turned" 'BEGIN {
    mx = (x0 + x1) / 2; my = (y0 + y1) / 2; d = 4
    print "fill", mx, my
    if (turned == "turned") {
        s = ((x1 - x0) < (y1 - y0) ? (x1 - x0) : (y1 - y0)) / 5
        print "marker", x1 - s / 2, y0 + s / 2
    }
    print "fill", x0 + d, my; print "fill", x1 - d, my; print "fill", mx, y0 + d; print "fill", mx, y1 - d
    print "fill", x0 + d, y0 + d; print "fill", x1 - d, y1 - d
    if (x0 - d > 0) { print "white", x0 - d, my; print "white", x1 + d, my }
    if (y0 - d > 0) { print "white", mx, y0 - d; print "white", mx, y1 + d } }')
while read -r want x y; do
    px=$(printf '%.0f' "$x")
    py=$(printf '%.0f' "$y")
    rgb=$(convert "$work/page1.png" -crop "1x1+$px+$py" -depth 8 txt:- | sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')
    read -r r g b <<<"$rgb"
    case $want in
    fill) [ "$b" -gt 140 ] && [ "$r" -lt 110 ] || fail "($px, $py) pt is ($rgb), not the page's colour" ;;
    marker) [ "$r" -gt 150 ] && [ "$b" -lt 110 ] || fail "($px, $py) pt is ($rgb), not the page's red corner" ;;
    white) [ "$r" -gt 230 ] && [ "$g" -gt 230 ] && [ "$b" -gt 230 ] || fail "($px, $py) pt is ($rgb), not white" ;;
    esac
done <<<"$samples"
echo "PASS: job $job on $queue: $copies copies, $box_w x $box_h pt paper, page image at true size and centred${turned:+, turned clockwise}"
