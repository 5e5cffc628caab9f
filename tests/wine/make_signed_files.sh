#!/bin/sh
# Makes the signed and unsigned copies of a small Windows program that the signature tests check:
#   make_signed_files.sh PROGRAM.exe OUT_DIR "TRUSTED PUBLISHER" "TRUSTED ORGANIZATION"
# Beside each NAME.exe, NAME.key-sha256 holds the SHA-256 of its signer's SubjectPublicKeyInfo.
# Each certificate is self-signed and made fresh here; nothing comes from a real publisher.
set -eu
program=$1
out=$2
publisher=$3
organization=$4

rm -rf "$out"
mkdir -p "$out"
cd "$out"

# sign NAME SUBJECT: a new self-signed code-signing certificate for SUBJECT signs NAME.exe.
sign() {
    openssl req -x509 -utf8 -newkey rsa:2048 -nodes -days 30 -subj "$2" \
        -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
        -keyout "$1.key" -out "$1.pem" 2>/dev/null
    osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -in "$program" -out "$1.exe" >/dev/null
    openssl x509 -in "$1.pem" -pubkey -noout | openssl pkey -pubin -outform der | sha256sum |
        cut -d' ' -f1 >"$1.key-sha256"
}

cp "$program" unsigned.exe
sign publisher "/CN=$publisher/O=$organization"
sign other_subject "/CN=Someone Else/O=$organization"
sign longer_name "/CN=$publisher Ltd/O=$organization"
sign publisher_as_organisation "/O=$publisher/CN=Build Robot"
sign no_common_name "/O=$publisher"
sign other_organization "/CN=$publisher/O=Another Company"
sign no_organization "/CN=$publisher"
# Same subject as publisher.exe, another key: what a pinned key tells apart.
sign same_name_other_key "/CN=$publisher/O=$organization"
sign non_ascii "/CN=Éditions Orvalis 中文/O=$organization"

# One byte of the DOS stub text changed after signing: still a valid PE, but the Authenticode
# digest (which covers the stub) no longer matches.
cp publisher.exe changed_after_signing.exe
offset=$(grep -obUa 'This program' changed_after_signing.exe | head -n1 | cut -d: -f1)
printf 't' | dd of=changed_after_signing.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s publisher.exe changed_after_signing.exe && { echo "byte change did not take" >&2; exit 1; }
echo "signed files ready in $out"
