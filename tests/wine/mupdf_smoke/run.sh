#!/usr/bin/env bash
# Renders one fixture with the Linux MuPDF and with the Windows MuPDF build under Wine and compares
# the page hashes; exits non-zero when the Windows build cannot be linked, fails to render or
# renders any page differently.
#   tests/wine/mupdf_smoke/run.sh [work-folder]     (default: build-mupdf-smoke in the clone)
# QUILLET_WINDOWS_DEPS names the dependency folder; without it scripts/build-windows-deps provides one.
# WINEPREFIX may name an existing prefix to reuse; otherwise one is made in the work folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=${1:-$root/build-mupdf-smoke}
mkdir -p "$work"
work=$(cd "$work" && pwd)

deps=${QUILLET_WINDOWS_DEPS:-$(bash "$root/scripts/build-windows-deps" --print-prefix)}

cmake -S "$here" -B "$work/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/linux" >/dev/null
cmake -S "$here" -B "$work/windows" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUILLET_WINDOWS_DEPS="$deps" >/dev/null
cmake --build "$work/windows" >/dev/null

convert -size 80x60 gradient:red-blue -quality 85 "$work/photo.jpg"
convert -size 80x60 radial-gradient:yellow-navy -depth 8 "$work/photo.jp2"
python3 "$here/make_fixture.py" "$work/smoke.pdf" "$work/photo.jpg" "$work/photo.jp2"

export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
if [ ! -d "$WINEPREFIX" ]; then
    echo "Creating Wine prefix $WINEPREFIX"
    WINEDEBUG=-all /usr/lib/wine/wine64 wineboot.exe --init </dev/null >/dev/null 2>&1
fi

dpi=150
"$work/linux/mupdf_smoke" "$work/smoke.pdf" $dpi >"$work/linux.txt"
# Wine maps the Unix root to drive Z:; its console output ends lines with CRLF.
"$root/cmake/wine-run.sh" "$work/windows/mupdf_smoke.exe" "Z:$work/smoke.pdf" $dpi | tr -d '\r' >"$work/windows.txt"

echo "Linux MuPDF:"
cat "$work/linux.txt"
# Two builds failing alike would also agree: the Linux side must have rendered every page.
[ "$(grep -c '^page ' "$work/linux.txt")" -eq 5 ] || {
    echo "The Linux MuPDF did not render the fixture's five pages." >&2
    exit 1
}
if diff -u "$work/linux.txt" "$work/windows.txt"; then
    echo "Windows MuPDF under Wine renders every page identically."
else
    echo "Windows MuPDF under Wine renders differently (- Linux, + Windows)." >&2
    exit 1
fi
