#!/usr/bin/env bash
# The release command's refusals and its output, with the real compiler, signer and verifier:
#   test_release_command.sh VIEWER_DIR UPDATER_EXE SCRATCH_DIR INNOSETUP_DIR "PUBLISHER" "ORGANIZATION"
#                           DEVELOPMENT_TREE
# VIEWER_DIR holds a quillet.exe of version 1.6.0; DEVELOPMENT_TREE a Windows tree that is not packaged.
# Needs $WINEPREFIX (the suite's prefix). Every refusal must leave no manifest behind: a server
# would otherwise offer a release that is not there.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release=$here/../../../scripts/release
viewer=$1 updater=$2 scratch=$3 innosetup=$4 publisher=$5 organization=$6 development_tree=$7

rm -rf "$scratch"
mkdir -p "$scratch/empty_viewer"
cd "$scratch"
# One line per failure; cases that compile run side by side, so a counter would not do.
: >failures
fail() {
    echo "FAIL $case_name: $*" | tee -a failures
}

# make_cert NAME SUBJECT [PKCS12_PASSWORD]
make_cert() {
    openssl req -x509 -utf8 -newkey rsa:2048 -nodes -days 30 -subj "$2" \
        -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
        -keyout "$1.key" -out "$1.pem" 2>/dev/null
    if [ $# -gt 2 ]; then
        printf '%s' "$3" >"$1.password"
        openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -passout "file:$1.password" -out "$1.p12"
    fi
}
make_cert trusted "/CN=$publisher/O=$organization" "pass word ç"
make_cert other_name "/CN=Someone Else/O=$organization"
make_cert other_organization "/CN=$publisher/O=Someone Else"
printf 'Correções de margem\nFaster open\n\n\n' >notes.txt

common=(--viewer-build "$viewer" --updater "$updater" --notes notes.txt --innosetup "$innosetup"
    --publisher "$publisher" --organization "$organization" --version 1.6.0)
pem=(--cert trusted.pem --key trusted.key --ca trusted.pem)

# name | expected exit (0 or 1) | text expected on stderr | arguments
run_case() {
    case_name=$1 want_status=$2 want_text=$3
    shift 3
    local out=$scratch/out_$case_name
    "$release" "$@" --out "$out" --work "$scratch/work_$case_name" >"$case_name.stdout" 2>"$case_name.stderr"
    local status=$?
    [ "$status" -eq "$want_status" ] || fail "exit $status, expected $want_status: $(cat "$case_name.stderr")"
    if [ -n "$want_text" ] && ! grep -qF -- "$want_text" "$case_name.stderr"; then
        fail "stderr lacks '$want_text': $(cat "$case_name.stderr")"
    fi
    if [ "$want_status" -ne 0 ] && [ -n "$(ls -A "$out" 2>/dev/null)" ]; then
        fail "a refused release left files: $(ls "$out")"
    fi
}

run_case not_http 1 "must be an http:// or https:// address" "${common[@]}" "${pem[@]}" --base-url ftp://127.0.0.1/
run_case not_dotted_numbers 1 "is not dotted numbers" "${common[@]}" "${pem[@]}" --base-url http://h/ \
    --version 1.6.0-beta
run_case no_viewer 1 "no quillet.exe in" "${common[@]}" "${pem[@]}" --base-url http://h/ --viewer-build empty_viewer
run_case pkcs12_without_password 1 "needs --password-file" "${common[@]}" --base-url http://h/ --pkcs12 trusted.p12
run_case pkcs12_and_pem 1 "not both" "${common[@]}" "${pem[@]}" --base-url http://h/ --pkcs12 trusted.p12 \
    --password-file trusted.password
run_case no_key 1 "give --cert and --key" "${common[@]}" --cert trusted.pem --base-url http://h/
run_case unknown_option 1 "unknown option --sign-password" "${common[@]}" "${pem[@]}" --base-url http://h/ \
    --sign-password secret
# The viewer's own version resource must be the release's.
run_case viewer_of_another_version 1 "quillet.exe is version 1.6.0.0, not the release's 1.7.0" "${common[@]}" \
    "${pem[@]}" --base-url http://h/ --version 1.7.0
# Building the viewer: only a packaged tree, and only for a named update host.
run_case no_update_host 1 "--update-host is required to build the viewer" --notes notes.txt \
    --innosetup "$innosetup" --updater "$updater" --version 1.6.0 "${pem[@]}" --base-url http://h/
run_case development_tree 1 "is not a packaged build" --notes notes.txt --innosetup "$innosetup" \
    --updater "$updater" --version 1.6.0 "${pem[@]}" --base-url http://h/ --update-host updates.example.invalid \
    --windows-build "$development_tree"
run_case update_host_with_a_viewer 1 "a --viewer-build has its own" "${common[@]}" "${pem[@]}" \
    --base-url http://h/ --update-host updates.example.invalid
# These compile (about 10 s each), side by side.
# Compiled and signed, but by someone the viewer would reject.
run_case other_common_name 1 "is not the trusted publisher" "${common[@]}" --base-url http://h/ \
    --cert other_name.pem --key other_name.key --ca other_name.pem &
run_case other_organization 1 "whose organisation is not" "${common[@]}" --base-url http://h/ \
    --cert other_organization.pem --key other_organization.key --ca other_organization.pem &
# Self-signed: without the certificate as a trust anchor the chain does not verify.
run_case untrusted_chain 1 "the signature did not verify" "${common[@]}" --base-url http://h/ \
    --cert trusted.pem --key trusted.key &
# A PKCS#12 whose password comes from a file, a mandatory release, a base address without a slash.
run_case pkcs12_release 0 "" "${common[@]}" --pkcs12 trusted.p12 --password-file trusted.password \
    --ca trusted.pem --base-url https://updates.example.invalid/quillet --mandatory &
wait
case_name=pkcs12_release
out=$scratch/out_pkcs12_release
expected='{
  "latest_version": "1.6.0",
  "download_url": "https://updates.example.invalid/quillet/quillet_setup_1.6.0.exe",
  "notes": "Correções de margem\nFaster open",
  "mandatory": true
}'
[ "$(cat "$out/version.json" 2>/dev/null)" = "$expected" ] || fail "manifest: $(cat "$out/version.json" 2>&1)"
[ "$(ls "$out" 2>/dev/null | tr '\n' ' ')" = "quillet_setup_1.6.0.exe version.json " ] ||
    fail "out folder holds: $(ls "$out")"
osslsigncode verify -in "$out/quillet_setup_1.6.0.exe" -CAfile trusted.pem >/dev/null 2>&1 ||
    fail "the written installer does not verify"
grep -rqF -- "pass word" "$scratch/work_pkcs12_release" && fail "the password reached the work folder"

if [ -s failures ]; then
    echo "$(grep -c "^FAIL" failures) release command check(s) failed"
    exit 1
fi
echo "all release command cases passed"
