#!/usr/bin/env bash
# A throw-away code-signing certificate for the test command's Windows build, made at build time:
#   tools/test-certificate.sh FOLDER
# leaves in FOLDER cert.p12 (certificate and key, the build's PLU_SIGN_PKCS12), its random
# password in `password` (for PLU_SIGN_PASSWORD) and cert.pem (the certificate alone, what
# `osslsigncode verify -CAfile` expects). Made afresh when missing or within a day of its end.
# Its key never leaves the build folder; no key is kept in the tree.
set -euo pipefail
dir=$1
mkdir -p "$dir"
if [ -f "$dir/cert.p12" ] && [ -f "$dir/password" ] && openssl x509 -checkend 86400 -noout -in "$dir/cert.pem" >/dev/null 2>&1; then
  exit 0
fi
umask 077
rm -f "$dir/cert.p12" "$dir/cert.pem" "$dir/password" "$dir/key.pem"
openssl rand -hex 24 > "$dir/password"
openssl req -x509 -newkey rsa:3072 -sha256 -days 30 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" \
  -subj "/CN=PL_Update test signing (throw-away)" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
PLU_SIGN_PASSWORD=$(cat "$dir/password") openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/cert.pem" \
  -out "$dir/cert.p12" -passout env:PLU_SIGN_PASSWORD
rm -f "$dir/key.pem"
