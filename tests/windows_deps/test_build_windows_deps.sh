#!/usr/bin/env bash
# Checks scripts/build-windows-deps without building Qt: which qtbase and Qt PDF records it accepts in
# place of its own recipe, and how it fills, reuses and repairs its cache (with tiny stand-in archives
# and a copy of a real MuPDF part, all runs --offline so that a wrong decision fails instead of building).
#   tests/windows_deps/test_build_windows_deps.sh
# Needs the shared prebuilt records and builds the real MuPDF part first if the cache lacks it.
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
qtpdf_record=$shared/qtpdf-6.4.2-mingw-x86_64.BUILT-WITH.txt
# 77: skipped (CTest's SKIP_RETURN_CODE), for a clone without shared/ beside it.
[ -f "$record" ] && [ -f "$qtpdf_record" ] || {
    echo "no shared qtbase and Qt PDF records in $shared"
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
compare() { # expected, what, record
    status=0
    QUILLET_DEPS_CACHE=$tmp/compare bash "$script" --compare-recipe "$3" >"$tmp/out" 2>&1 || status=$?
    case $1:$status in
    match:0 | differ:1) pass "recipe, $2: $1" ;;
    *) fail "recipe, $2: expected $1, got status $status: $(cat "$tmp/out")" ;;
    esac
}
# Compares each row's edit of a shipped record, written to a file of the given name in $tmp.
compare_rows() { # shipped record, edited file name, label, rows...
    local shipped=$1 edited=$tmp/$2 label=$3 row expected edit what
    shift 3
    for row in "$@"; do
        IFS='|' read -r expected edit what <<<"$row"
        sed "$edit" "$shipped" >"$edited"
        if [ "$expected" = differ ] && cmp -s "$shipped" "$edited"; then
            fail "recipe, $label$what: the edit changed nothing"
            continue
        fi
        compare "$expected" "$label$what" "$edited"
    done
}
compare_rows "$record" record.txt "" "${cases[@]}"

# A Qt PDF record is prose wrapped anywhere; each row edits the shared one. The qtbase record it was
# built on lies beside it, as in the shared folder.
qtpdf_cases=(
    "match|s/^//|the record as shipped"
    "match|s#/opt/qt6-mingw#/other/prefix#; s#qtpdf/build-qtpdf-mingw.sh WORK#elsewhere/build.sh DIR#|machine paths only"
    "match|s/+dfsg-1\$/+dfsg-2/|another Debian revision of the same tarball"
    "match|s/-O2 -fno-strict-aliasing/-O2\n  -fno-strict-aliasing/|wrapped at another word"
    "differ|s/sha256 49d6/sha256 59d6/|another upstream tarball"
    "differ|s/Qt PDF 6.4.2/Qt PDF 6.5.0/|another Qt PDF version"
    "differ|s/g++-posix 12/g++-posix 13/|another compiler version"
    "differ|s/^Release,/Debug,/|another build type"
    "differ|s/-O2 -fno-strict-aliasing/-O3 -fno-strict-aliasing/|another optimisation"
    "differ|s/ -fno-delete-null-pointer-checks//|a flag missing"
    "differ|s/without V8\/XFA/with V8\/XFA/|V8 and XFA on"
    "differ|s/484 files/483 files/|another PDFium source list"
    "differ|s/bundled copies; patch\$/bundled copies; patch qtpdf\/other.patch; patch/|an extra patch"
    "differ|s/shim qtpdf[^;]*;//|the shim missing"
    "differ|s/(--strip-unneeded)/(not stripped)/|DLLs not stripped"
    "differ|s/qtbase-6.4.2-mingw-x86_64.tar.zst/qtbase-6.4.2-other.tar.zst/|built on a qtbase without a record"
)
cp "$record" "$tmp/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt"
compare_rows "$qtpdf_record" qtpdf.txt "Qt PDF, " "${qtpdf_cases[@]}"
# Built on the right archive, but that archive's qtbase was made another way.
sed 's/-DFEATURE_sql=OFF/-DFEATURE_sql=ON/' "$record" >"$tmp/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt"
cp "$qtpdf_record" "$tmp/qtpdf.txt"
compare differ "Qt PDF, built on a qtbase of another recipe" "$tmp/qtpdf.txt"

# --- What decides the cache folder ------------------------------------------------------------------
# Each row edits a copy of the script and its build definitions, and says whether the folder (named
# after the keys of all parts) must stay or change: expected | file under the copy | sed expression | what.
key_cases=(
    "same|scripts/build-windows-deps|s/building qtbase with/building qtbase now with/|a message in qtbase's steps"
    "same|scripts/build-windows-deps|s/building PDFium (static) with/building PDFium with/|a message in Qt PDF's steps"
    "same|scripts/build-windows-deps|s/building openjpeg (static)/building openjpeg now/|a message in MuPDF's steps"
    "same|scripts/build-windows-deps|s/^# As Chromium builds PDFium with GCC.*/# PDFium's flags./|a comment"
    "differ|scripts/build-windows-deps|s/-DBUILD_CODEC=OFF/-DBUILD_CODEC=ON/|an openjpeg option"
    "differ|scripts/build-windows-deps|s/^zlib_dsc_sha256=3/zlib_dsc_sha256=4/|a library's pinned checksum"
    "differ|scripts/build-windows-deps|s/-DFEATURE_sql=OFF/-DFEATURE_sql=ON/|a qtbase option"
    "differ|scripts/build-windows-deps|s/-fno-strict-aliasing -fno/-fstrict-aliasing -fno/|a PDFium flag"
    "differ|cmake/mupdf-patches/02-edge-buffer-empty-area-and-range.patch|1s/^/x/|a MuPDF patch"
    "differ|cmake/windows-deps/mupdf/CMakeLists.txt|\$s/\$/ # edited/|MuPDF's build definition"
    "differ|cmake/windows-deps/qtpdf/source_parts.txt|\$s/\$/ # edited/|Qt PDF's build definition"
)
# The folder a copy would fill, from an offline run in an empty cache that stops at the first download.
folder_of() { # clone copy
    QUILLET_DEPS_CACHE=$tmp/keys-cache QUILLET_DEPS_PREBUILT_DIR=$tmp/none bash "$1/scripts/build-windows-deps" \
        --offline 2>&1 | sed -n 's#^\[windows-deps\] preparing .*/##p' || true
}
mkdir -p "$tmp/clone"
cp -a "$root/scripts" "$root/cmake" "$tmp/clone/"
unchanged=$(folder_of "$tmp/clone")
[[ $unchanged == deps-* ]] || fail "cache folder: no folder named by an offline run: '$unchanged'"
for row in "${key_cases[@]}"; do
    IFS='|' read -r expected file edit what <<<"$row"
    rm -rf "$tmp/edited" && cp -a "$tmp/clone" "$tmp/edited"
    sed -i "$edit" "$tmp/edited/$file"
    if cmp -s "$tmp/clone/$file" "$tmp/edited/$file"; then
        fail "cache folder, $what: the edit changed nothing"
        continue
    fi
    folder=$(folder_of "$tmp/edited")
    case $expected:$([ "$folder" = "$unchanged" ] && echo same || echo differ) in
    same:same | differ:differ) pass "cache folder, $what: $expected" ;;
    *) fail "cache folder, $what: expected $expected, got '$folder' (unedited '$unchanged')" ;;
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

# Stand-in archives: the layout of the real ones, with files that tell them apart. Qt PDF's unpacks over
# qtbase's.
mkdir -p "$tmp/archive/qt6-mingw/lib/cmake/Qt6" "$tmp/archive-pdf/qt6-mingw/lib/cmake/Qt6Pdf" "$tmp/prebuilt"
echo "# stand-in" >"$tmp/archive/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake"
echo "# stand-in Qt PDF" >"$tmp/archive-pdf/qt6-mingw/lib/cmake/Qt6Pdf/Qt6PdfConfig.cmake"
tar -C "$tmp/archive" -cf - qt6-mingw | zstd -q -o "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.tar.zst"
tar -C "$tmp/archive-pdf" -cf - qt6-mingw | zstd -q -o "$tmp/prebuilt/qtpdf-6.4.2-mingw-x86_64.tar.zst"
cp "$record" "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.BUILT-WITH.txt"
cp "$qtpdf_record" "$tmp/prebuilt/qtpdf-6.4.2-mingw-x86_64.BUILT-WITH.txt"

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
    ! grep -q '^# stand-in Qt PDF' "$out/qt6-mingw/lib/cmake/Qt6Pdf/Qt6PdfConfig.cmake" ||
    [ ! -f "$out/mupdf/include/mupdf/fitz.h" ] || [ ! -f "$out/mupdf/lib/libmupdf.a" ]; then
    fail "first run: $out lacks one qt6-mingw/ with both archives in it, or mupdf/"
elif ! grep -q 'qtbase: unpacking the prebuilt' "$tmp/first.log" || ! grep -q 'Qt PDF: unpacking the prebuilt' "$tmp/first.log"; then
    fail "first run: the log does not say that both archives were unpacked"
elif [ -e "$(dirname "$(readlink -f "$out/qt6-mingw")")/../qt-"*/qt6-mingw/lib/cmake/Qt6Pdf ]; then
    fail "first run: Qt PDF went into the qtbase part"
else
    pass "first run unpacks both archives into one Qt prefix under XDG_CACHE_HOME and prints only its path"
fi

# Second run: the archives are gone, the cache alone must serve.
mv "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.tar.zst" "$tmp/archive.tar.zst"
mv "$tmp/prebuilt/qtpdf-6.4.2-mingw-x86_64.tar.zst" "$tmp/archive-pdf.tar.zst"
XDG_CACHE_HOME=$tmp/xdg run second --print-prefix --offline
if [ $status -ne 0 ] || [ "$out" != "$first" ] || ! grep -q 'reusing' "$tmp/second.log"; then
    fail "second run: status $status, '$out' (first '$first'): $(tail -3 "$tmp/second.log")"
else
    pass "second run reuses the cache without the archive"
fi

# A part without its marker (a run cut short) is made again, not trusted.
mv "$tmp/archive.tar.zst" "$tmp/prebuilt/qtbase-6.4.2-mingw-x86_64.tar.zst"
mv "$tmp/archive-pdf.tar.zst" "$tmp/prebuilt/qtpdf-6.4.2-mingw-x86_64.tar.zst"
qtpdf_part=$(dirname "$(readlink -f "$first/qt6-mingw")")
qt_part=$(echo "$(dirname "$qtpdf_part")"/qt-*)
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

# Qt PDF's own decisions, over a qtbase part that is already there.
seed_cache "$tmp/pdf"
sed -i 's/-O2 -fno-strict-aliasing/-O3 -fno-strict-aliasing/' "$tmp/prebuilt/qtpdf-6.4.2-mingw-x86_64.BUILT-WITH.txt"
QUILLET_DEPS_CACHE=$tmp/pdf run pdf_refused --print-prefix --offline
if [ $status -eq 0 ] || [ -n "$out" ] || ! grep -q 'Qt PDF: the prebuilt archive was built differently' "$tmp/pdf_refused.log" ||
    ! grep -q 'record: flags -O3' "$tmp/pdf_refused.log" || ! grep -q 'offline' "$tmp/pdf_refused.log"; then
    fail "Qt PDF of another recipe: status $status, stdout '$out': $(tail -5 "$tmp/pdf_refused.log")"
elif ls "$tmp/pdf"/qtpdf-*/.complete >/dev/null 2>&1 || ! ls "$tmp/pdf"/qt-*/.complete >/dev/null 2>&1; then
    fail "Qt PDF of another recipe: a Qt PDF part was marked complete, or the qtbase part was not"
else
    pass "a Qt PDF archive with another recipe is not used, and qtbase's part stays"
fi

cp "$qtpdf_record" "$tmp/prebuilt/qtpdf-6.4.2-mingw-x86_64.BUILT-WITH.txt"
QUILLET_DEPS_CACHE=$tmp/pdf run pdf_forced --from-source --print-prefix --offline
if [ $status -eq 0 ] || ! grep -q 'qtbase: reusing' "$tmp/pdf_forced.log" ||
    ! grep -q 'Qt PDF: building from source (--from-source)' "$tmp/pdf_forced.log"; then
    fail "Qt PDF --from-source: status $status: $(tail -3 "$tmp/pdf_forced.log")"
else
    pass "--from-source builds Qt PDF from source over the cached qtbase"
fi

# A Qt PDF part cut short is unpacked again over a fresh copy of qtbase.
QUILLET_DEPS_CACHE=$tmp/pdf run pdf_first --print-prefix --offline
pdf_part=$(dirname "$(readlink -f "$out/qt6-mingw")")
rm -f "$pdf_part/.complete" "$pdf_part/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake"
QUILLET_DEPS_CACHE=$tmp/pdf run pdf_again --print-prefix --offline
if [ $status -ne 0 ] || ! grep -q 'Qt PDF: unpacking the prebuilt' "$tmp/pdf_again.log" ||
    ! grep -q '^# stand-in$' "$out/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ||
    ! grep -q '^# stand-in Qt PDF' "$out/qt6-mingw/lib/cmake/Qt6Pdf/Qt6PdfConfig.cmake"; then
    fail "unmarked Qt PDF part: status $status: $(tail -3 "$tmp/pdf_again.log")"
else
    pass "a Qt PDF part without its marker is made again from qtbase and the archive"
fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
