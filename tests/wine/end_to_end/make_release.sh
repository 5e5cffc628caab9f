#!/bin/sh
# One test release through the real release command, from a folder the Windows tree deployed:
#   make_release.sh VERSION VIEWER_DIR UPDATER_EXE CERT_DIR OUT_DIR INNOSETUP_DIR "PUBLISHER" "ORGANIZATION"
#                   BASE_URL
# Compiles packaging/quillet.iss in the suite's Wine prefix ($WINEPREFIX) and signs with CERT_DIR's pair.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
version=$1 viewer=$2 updater=$3 certs=$4 out=$5 innosetup=$6 publisher=$7 organization=$8 base_url=$9

rm -rf "$out" "$out.work"
mkdir -p "$out.work"
printf 'Notas da versão %s\nRelease notes of %s\n' "$version" "$version" >"$out.work/notes.txt"
"$here/../../../scripts/release" --version "$version" --viewer-build "$viewer" --updater "$updater" \
    --cert "$certs/cert.pem" --key "$certs/key.pem" --ca "$certs/cert.pem" \
    --publisher "$publisher" --organization "$organization" \
    --base-url "$base_url" --notes "$out.work/notes.txt" \
    --out "$out" --work "$out.work" --innosetup "$innosetup"
