#!/usr/bin/env bash
# Checks scripts/build-windows-deps without building Qt: which qtbase records it accepts in place of
# its own recipe, and how it fills, reuses and repairs its cache (with a tiny stand-in archive and a
# copy of a real MuPDF part, all runs --offline so that a wrong decision fails instead of building).
#   tests/windows_deps/test_build_windows_deps.sh
# Needs the shared prebuilt qtbase record and builds the real MuPDF part first if the cache lacks it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=$root/scripts/build-windows-deps
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }

shared=$root/../shared/windows-deps
if [ ! -d "$shared" ]; then
    common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir)
    shared=$(dirname "$common")/../shared/windows-deps
fi
record=$shared/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt
# 77: skipped (CTest's SKIP_RETURN_CODE), for a clone without shared/ beside it.
[ -f "$record" ] || {
    echo "no shared qtbase record at $record"
    exit 77
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- Which records count as the same recipe ---------------------------------------------------------
# Each row: expected result | sed expression applied to the shared record | what it changes.
cases=(
    "match|s/^//|the record as shipped"
    "match|s#/usr/src/qtbase-everywhere-src-6.4.2#/elsewhere/qtbase#g; s#/opt/qt6-mingw#/other/prefix#g|machine paths only"
    "match|s/-DFEATURE_sql=OFF -DFEATURE_dbus=OFF/-DFEATURE_dbus=OFF -DFEATURE_sql=OFF/|options in another order"
    "match|s/qtbase 6.4.2+dfsg-10/qtbase 6.4.2+dfsg-11/|another Debian revision of the same unpatched tarball"
    "differ|s/-DFEATURE_sql=OFF/-DFEATURE_sql=ON/|a feature turned on"
    "differ|s/ -DFEATURE_tabletevent=OFF//|an option missing"
    "differ|s/-DFEATURE_dbus=OFF/-DFEATURE_dbus=OFF -DFEATURE_testlib=OFF/|an extra option (no QtTest)"
    "differ|s/CMAKE_BUILD_TYPE=Release/CMAKE_BUILD_TYPE=Debug/|another build type"
    "differ|s#^PKG_CONFIG_LIBDIR=/nonexistent ##|host pkg-config libraries allowed"
    "differ|s/Debian patches not applied/Debian patches applied/|Debian's patches applied"
    "differ|s/qtbase 6.4.2+dfsg-10/qtbase 6.5.0+dfsg-1/|another Qt version"
    "differ|s/g++ 12-posix/g++ 13-posix/|another compiler version"
    "differ|s/posix threads/win32 threads/|another thread model"
    "differ|s/x86_64-w64-mingw32-g++-posix/x86_64-w64-mingw32-g++-win32/|another compiler in the toolchain file"
    "differ|s/CMAKE_SYSTEM_PROCESSOR AMD64/CMAKE_SYSTEM_PROCESSOR ARM64/|another target processor"
)
for row in "${cases[@]}"; do
    IFS='|' read -r expected edit what <<<"$row"
    sed "$edit" "$record" >"$tmp/record.txt"
    if [ "$expected" = differ ] && cmp -s "$record" "$tmp/record.txt"; then
        fail "recipe, $what: the edit changed nothing"
        continue
    fi
    status=0
    QUILLET_DEPS_CACHE=$tmp/compare bash "$script" --compare-recipe "$tmp/record.txt" >"$tmp/out" 2>&1 || status=$?
    case $expected:$status in
    match:0 | differ:1) pass "recipe, $what: $expected" ;;
    *) fail "recipe, $what: expected $expected, got status $status: $(cat "$tmp/out")" ;;
    esac
done

# --- The cache ---------------------------------------------------------------------------------------
# A real MuPDF part, copied into each test cache so that only the qtbase decisions are exercised.
deps=$(bash "$script" --print-prefix)
mupdf_part=$(dirname "$(readlink -f "$deps/mupdf")")
# From here on every run names its own cache.
unset QUILLET_DEPS_CACHE
seed_cache() { # cache root
    mkdir -p "$1"
    cp -a "$mupdf_part" "$1/"
}

# A stand-in archive: the layout of the real one, with a file that tells it apart.
mkdir -p "$tmp/archive/qt6-mingw/lib/cmake/Qt6" "$tmp/prebuilt"
echo "# stand-in" >"$tmp/archive/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake"
tar -C "$tmp/archive" -cf - qt6-mingw | zstd -q -o "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.tar.zst"
cp "$record" "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt"

run() { # log-name, arguments... (environment from the caller)
    local log=$1
    shift
    status=0
    out=$(bash "$script" "$@" 2>"$tmp/$log.log") || status=$?
}

# First run: the cache root comes from XDG_CACHE_HOME, qtbase from the archive, stdout is the folder.
seed_cache "$tmp/xdg/quillet-windows-deps"
export QUILLET_DEPS_PREBUILT_DIR=$tmp/prebuilt
XDG_CACHE_HOME=$tmp/xdg run first --print-prefix --offline
first=$out
if [ $status -ne 0 ]; then
    fail "first run: status $status: $(tail -5 "$tmp/first.log")"
elif [ "$(wc -l <<<"$out")" -ne 1 ] || [[ $out != "$tmp/xdg/quillet-windows-deps/deps-"* ]]; then
    fail "first run: stdout is not one folder under XDG_CACHE_HOME: '$out'"
elif ! grep -q '^# stand-in' "$out/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ||
    [ ! -f "$out/mupdf/include/mupdf/fitz.h" ] || [ ! -f "$out/mupdf/lib/libmupdf.a" ]; then
    fail "first run: $out lacks qt6-mingw/ from the archive or mupdf/"
elif ! grep -q 'unpacking the prebuilt' "$tmp/first.log"; then
    fail "first run: the log does not say that the archive was unpacked"
else
    pass "first run unpacks the archive into a folder under XDG_CACHE_HOME and prints only its path"
fi

# Second run: the archive is gone, the cache alone must serve.
mv "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.tar.zst" "$tmp/archive.tar.zst"
XDG_CACHE_HOME=$tmp/xdg run second --print-prefix --offline
if [ $status -ne 0 ] || [ "$out" != "$first" ] || ! grep -q 'reusing' "$tmp/second.log"; then
    fail "second run: status $status, '$out' (first '$first'): $(tail -3 "$tmp/second.log")"
else
    pass "second run reuses the cache without the archive"
fi

# A part without its marker (a run cut short) is made again, not trusted.
mv "$tmp/archive.tar.zst" "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.tar.zst"
qt_part=$(dirname "$(readlink -f "$first/qt6-mingw")")
rm "$qt_part/.complete" "$qt_part/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake"
XDG_CACHE_HOME=$tmp/xdg run third --print-prefix --offline
if [ $status -ne 0 ] || ! grep -q 'unpacking the prebuilt' "$tmp/third.log" ||
    [ ! -f "$out/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    fail "unmarked part: status $status: $(tail -3 "$tmp/third.log")"
else
    pass "a part without its marker is unpacked again"
fi

# An archive recorded with another recipe is refused; offline, the source build then fails cleanly.
seed_cache "$tmp/other"
sed -i 's/-DFEATURE_sql=OFF/-DFEATURE_sql=ON/' "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt"
QUILLET_DEPS_CACHE=$tmp/other run refused --print-prefix --offline
if [ $status -eq 0 ] || [ -n "$out" ] || ! grep -q 'built differently' "$tmp/refused.log" ||
    ! grep -q 'FEATURE_sql=ON' "$tmp/refused.log" || ! grep -q 'offline' "$tmp/refused.log"; then
    fail "other recipe: status $status, stdout '$out': $(tail -5 "$tmp/refused.log")"
elif ls "$tmp/other"/qt-*/.complete >/dev/null 2>&1; then
    fail "other recipe: a qtbase part was marked complete"
else
    pass "an archive with another recipe is not used"
fi

# --from-source ignores even a matching archive.
cp "$record" "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt"
QUILLET_DEPS_CACHE=$tmp/other run forced --from-source --print-prefix --offline
if [ $status -eq 0 ] || [ -n "$out" ] || ! grep -q 'building from source (--from-source)' "$tmp/forced.log"; then
    fail "--from-source: status $status, stdout '$out': $(tail -3 "$tmp/forced.log")"
else
    pass "--from-source does not unpack a matching archive"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
