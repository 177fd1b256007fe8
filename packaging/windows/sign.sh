#!/bin/sh
# Authenticode-signs one Windows file for the packages:
#   sign.sh IN OUT
# with the certificate and key in $PLU_SIGN_PKCS12 (PKCS#12), whose password comes from the
# environment variable PLU_SIGN_PASSWORD; $PLU_OSSLSIGNCODE is the signing program. The password
# reaches osslsigncode on its standard input, never on a command line another user could see.
set -eu
in=$1
out=$2
if [ -z "${PLU_SIGN_PASSWORD+set}" ]; then
  echo "sign.sh: set PLU_SIGN_PASSWORD to the password of $PLU_SIGN_PKCS12 (empty for none)" >&2
  exit 1
fi
rm -f "$out.signing"
printf '%s' "$PLU_SIGN_PASSWORD" |
  "${PLU_OSSLSIGNCODE:-osslsigncode}" sign -pkcs12 "$PLU_SIGN_PKCS12" -readpass - -h sha256 -n "PL_Update" \
    -in "$in" -out "$out.signing" >/dev/null
mv "$out.signing" "$out"
