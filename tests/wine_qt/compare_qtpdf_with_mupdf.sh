#!/usr/bin/env bash
# Renders PDFs with Qt PDF under Wine (the pages as QPdfView draws them, qtpdf_pages.exe) and with
# Debian's MuPDF on the Linux side, and compares them page by page: the same page count and sizes, no
# more than MAX-PERCENT of the pixels differing by more than a quarter of the colour range, and about as
# much ink (pixels that are not white) on each page. Two renderers differ in anti-aliasing and in the
# hairlines PDFium widens to one pixel; a missing font, image or shape differs in far more, and a page
# of small text that lost it all has lost most of its ink.
#   compare_qtpdf_with_mupdf.sh <wine-run.sh> <qtpdf_pages.exe> <work dir> <max percent> FILE.pdf...
set -euo pipefail
wine_run=$1 program=$2 work=$3 max_percent=$4
shift 4
dpi=150
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$work"
mkdir -p "$work"
for pdf in "$@"; do
    name=$(basename "$pdf" .pdf)
    mutool draw -q -r $dpi -c rgb -o "$work/$name-mupdf-%d.png" "$pdf" 2>/dev/null
    "$wine_run" "$program" "Z:$pdf" $dpi "Z:$work/$name-qtpdf" >"$work/$name.out" ||
        fail "$name: qtpdf_pages ended with status $?"
    pages=$(tr -d '\r' <"$work/$name.out" | sed -n 's/^pages //p')
    mupdf_pages=$(find "$work" -name "$name-mupdf-*.png" | wc -l)
    [ "$pages" = "$mupdf_pages" ] || fail "$name: Qt PDF has ${pages:-no} pages, MuPDF $mupdf_pages"
    for ((page = 1; page <= pages; page++)); do
        a=$work/$name-mupdf-$page.png b=$work/$name-qtpdf-$page.png
        size_a=$(identify -format '%wx%h' "$a") size_b=$(identify -format '%wx%h' "$b")
        [ "$size_a" = "$size_b" ] || fail "$name page $page: MuPDF drew $size_a pixels, Qt PDF $size_b"
        differing=$(compare -metric AE -fuzz 25% "$a" "$b" "$work/$name-diff-$page.png" 2>&1 >/dev/null || true)
        total=$((${size_a%x*} * ${size_a#*x}))
        percent=$(awk -v d="$differing" -v t="$total" 'BEGIN { printf "%.3f", 100 * d / t }')
        convert -size "$size_a" xc:white "$work/white.png"
        ink_a=$(compare -metric AE -fuzz 25% "$a" "$work/white.png" null: 2>&1 || true)
        ink_b=$(compare -metric AE -fuzz 25% "$b" "$work/white.png" null: 2>&1 || true)
        echo "$name page $page ($size_a): $differing pixels ($percent %) differ; ink $ink_a (MuPDF), $ink_b (Qt PDF)"
        awk -v p="$percent" -v m="$max_percent" 'BEGIN { exit !(p <= m) }' ||
            fail "$name page $page: $percent % of the pixels differ, more than $max_percent %"
        awk -v a="$ink_a" -v b="$ink_b" 'BEGIN { exit !(b >= 0.75 * a && b <= 1.33 * a) }' ||
            fail "$name page $page: Qt PDF inked $ink_b pixels where MuPDF inked $ink_a"
    done
done
echo "PASS: Qt PDF under Wine draws every page like MuPDF"
