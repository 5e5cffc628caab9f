#!/bin/sh
# A throwaway self-signed code-signing certificate for the test releases:
#   make_certificate.sh OUT_DIR "PUBLISHER" "ORGANIZATION"   (writes OUT_DIR/cert.pem, key.pem)
# Subject /CN=PUBLISHER/O=ORGANIZATION: what the updater and the viewer are built to trust.
set -eu
out=$1
rm -rf "$out"
mkdir -p "$out"
openssl req -x509 -utf8 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$2/O=$3" \
    -addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning \
    -keyout "$out/key.pem" -out "$out/cert.pem" 2>/dev/null
echo "certificate for /CN=$2/O=$3 in $out"
