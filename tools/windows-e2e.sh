#!/usr/bin/env bash
# The Windows stage's end-to-end part, after the cross-build and the unit tests under wine:
#   1. plutool.exe on the real Windows HID path: under wine, through wine's SetupAPI and hid.dll,
#      to a faked station under umockdev (tests/wine): list, a full update, station-flash, an
#      unplug during an update, and the refusal of the stand-in data; PL_Update.exe's window on
#      the same path, clicked through from outside, ending on its failure page for the stand-ins;
#   2. the MSI: installed with msiexec /qn, its Start-menu entries for both wizards, the installed
#      plutool.exe run, the installed PL_Update_Virtual.exe through a whole update on a virtual X
#      display (Xvfb), replaced by a later version, uninstalled, and nothing left behind;
#   3. the portable zip: the MSI's files, and plutool.exe run from the unpacked copy;
#   4. the signatures: every program in the packages and the MSI signed with the test
#      command's throw-away certificate (tools/windows-test.sh), checked with osslsigncode.
# All of it in one wine prefix under the Windows build folder, made afresh on each run.
#   tools/windows-e2e.sh [windows build folder, default build/windows] [Linux build folder, default build/plain]
#   PLU_SCREENSHOTS=<folder>  keeps the installed wizard's pictures of its pages there
set -euo pipefail
cd "$(dirname "$0")/.."
windows=$(realpath -m "${1:-build/windows}")
linux=$(realpath -m "${2:-build/plain}")
fail() { echo "windows-e2e: FAILED: $*" >&2; exit 1; }
[ -f "$windows/CMakeCache.txt" ] || fail "$windows is not a configured Windows build folder"
[ -f "$linux/CMakeCache.txt" ] || fail "$linux is not a configured Linux build folder"
version=$(cat "$windows/version.txt") # written by the configure step from project(VERSION)
# The packages are signed with the certificate tools/windows-test.sh made for this build folder.
signing="$windows/test-signing"
[ -f "$signing/cert.pem" ] && [ -f "$signing/password" ] ||
  fail "$windows has no test certificate (tools/windows-test.sh makes it)"
PLU_SIGN_PASSWORD=$(cat "$signing/password")
export PLU_SIGN_PASSWORD

export WINEPREFIX="$windows/wine-e2e/prefix"
# A fresh prefix each time: what an earlier, interrupted check installed must not count.
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d" # no menu entries in the real home, no installers
mkdir -p "$windows/wine-e2e/tmp"
export TMPDIR="$windows/wine-e2e/tmp"
work=$(mktemp -d)
# Every wine process of the check sees one virtual display, so that the wine server's desktop
# has it from the start and the wizards can open their windows (PLU_E2E_DISPLAY picks another
# display number when :96 is taken).
export DISPLAY=${PLU_E2E_DISPLAY:-:96}
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

jobs=$(nproc)
cmake --build "$linux" -j "$jobs" --target plu_wine_realpath_tests
cmake --build "$windows" -j "$jobs" --target plutool plutool_testdata plu_wizard_driver PL_Update PL_Update_Virtual msi

echo "=== windows: the signatures ==="
msi="$windows/packages/PL_Update-$version-x64.msi"
stage="$windows/packaging/windows/portable/PL_Update"
# Signed with the test certificate, and osslsigncode finds the signature intact; a file it
# cannot check against that certificate fails.
signed_by_test_certificate() {
  osslsigncode verify -CAfile "$signing/cert.pem" -in "$1" >"$work/verify" 2>&1 ||
    fail "the signature of $1: $(grep -v '^$' "$work/verify" | tail -n 3 | tr '\n' ' ')"
}
programs=$(cd "$stage" && ls -- *.exe | sort | tr '\n' ' ')
[ "$programs" = "PL_Update.exe PL_Update_Virtual.exe plutool.exe " ] || fail "the packages' programs: $programs"
for f in "$stage"/*.exe "$msi"; do signed_by_test_certificate "$f"; done
# The check can fail: the unsigned program of the build folder does not pass it.
! osslsigncode verify -CAfile "$signing/cert.pem" -in "$windows/cli/plutool.exe" >/dev/null 2>&1 ||
  fail "osslsigncode verify passed an unsigned program"
echo "signed with the test certificate: $programs$(basename "$msi")"

echo "=== windows: the real HID path under wine ==="
set +e
PLU_WINEPREFIX="$WINEPREFIX" PLU_PLUTOOL_EXE="$windows/cli/plutool.exe" \
PLU_PLUTOOL_TESTDATA_EXE="$windows/tests/wine/plutool_testdata.exe" \
PLU_WIZARD_EXE="$windows/app/PL_Update.exe" PLU_WIZARD_DRIVER_EXE="$windows/tests/wine/plu_wizard_driver.exe" \
  timeout 900 umockdev-wrapper "$linux/tests/wine/plu_wine_realpath_tests"
rc=$?
set -e
[ $rc -ne 77 ] || fail "the real-path tests did not run (umockdev, wine or a program missing)"
[ $rc -eq 0 ] || fail "the real-path tests (exit $rc)"

echo "=== windows: the MSI under wine ==="
zip="$windows/packages/PL_Update-$version-win64.zip"
[ -f "$msi" ] && [ -f "$zip" ] || fail "no $msi or $zip"
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || fail "wine does not start"
installed="$WINEPREFIX/drive_c/Program Files/PL_Update"
tool='C:\Program Files\PL_Update\plutool.exe'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk '$1 == "ProductCode" {print $2}'; }
registered() { wine reg query "$uninstall\\$1" >/dev/null 2>&1; }
snapshot() { # the prefix's files and the uninstall entries; wine's installer cache folder stays
  (cd "$WINEPREFIX/drive_c" && find . | grep -vx './windows/Installer' | sort)
  wine reg query "$uninstall" 2>/dev/null | tr -d '\r' | sort
}
snapshot > "$work/before"

wine msiexec /i "$msi" /qn || fail "msiexec /i exited $?"
msiinfo export "$msi" File | tr -d '\r' | awk -F'\t' 'NR > 3 {print $3}' | sed 's/.*|//' | sort > "$work/msi-files"
(cd "$installed" && ls -1 | sort) > "$work/installed"
diff "$work/msi-files" "$work/installed" || fail "the installed files are not the MSI's"
for f in PL_Update.exe PL_Update_Virtual.exe plutool.exe; do signed_by_test_certificate "$installed/$f"; done
for f in PL_Update.exe PL_Update_Virtual.exe plutool.exe README.md LICENSE.txt; do
  grep -qx "$f" "$work/installed" || fail "$f not installed"
done
# One Start-menu entry per wizard, in a folder of its own.
(cd "$WINEPREFIX/drive_c" && find . -path '*Start Menu/Programs/PL_Update/*.lnk' | sed 's|.*/||' | sort) > "$work/menu"
printf '%s\n' "PL_Update (virtuelle Zentrale).lnk" "PL_Update.lnk" | diff - "$work/menu" ||
  fail "the Start menu's entries are not the two wizards'"
code=$(product_code "$msi")
registered "$code" || fail "no uninstall entry $code"
out=$(wine "$tool" --version | tr -d '\r' | head -n 1)
[ "$out" = "plutool $version" ] || fail "the installed plutool.exe --version printed '$out'"
wine "$tool" --virtual list | tr -d '\r' > "$work/list"
grep -q '^NODE ' "$work/list" && grep -q '^/virtual/hid1 *railHUBneo .* 135 *program *yes$' "$work/list" ||
  fail "the installed plutool.exe --virtual list printed: $(cat "$work/list")"
echo "installed: $(tr '\n' ' ' < "$work/installed"); $out; --virtual list found the virtual station"
# The installed virtual edition through a whole update, as a user would try it first; its
# pictures of the pages go to PLU_SCREENSHOTS when that names a folder.
shots=()
if [ -n "${PLU_SCREENSHOTS:-}" ]; then
  mkdir -p "$PLU_SCREENSHOTS"
  shots=(--screenshots "$(winepath -w "$PLU_SCREENSHOTS" 2>/dev/null)")
fi
timeout 300 wine 'C:\Program Files\PL_Update\PL_Update_Virtual.exe' --autopilot --watchdog-s 240 "${shots[@]}" \
  | tr -d '\r' > "$work/autopilot" || fail "the installed PL_Update_Virtual.exe --autopilot: $(cat "$work/autopilot")"
grep -qx 'page: Erfolgreich' "$work/autopilot" && grep -q '^handheld: ' "$work/autopilot" ||
  fail "the installed PL_Update_Virtual.exe did not reach the success page: $(cat "$work/autopilot")"
echo "the installed PL_Update_Virtual.exe updated the virtual pocketLOK: $(grep '^handheld: ' "$work/autopilot")"
if [ -n "${PLU_SCREENSHOTS:-}" ]; then
  [ "$(cd "$PLU_SCREENSHOTS" && ls -- *.png | tr '\n' ' ')" = "01-Einleitung.png 02-Verbinden.png 03-Aktualisierung.png 04-Erfolgreich.png " ] ||
    fail "the installed wizard's pictures of its pages: $(ls "$PLU_SCREENSHOTS")"
fi

# A later version replaces this one: the same upgrade code, one product installed afterwards.
later=$(echo "$version" | awk -F. '{printf "%d.%02d", $1, $2 + 1}')
sed "s/Version=\"$version\"/Version=\"$later\"/" "$windows/packaging/windows/PL_Update.wxs" > "$work/later.wxs"
(cd "$windows/packaging/windows/portable/PL_Update" && wixl -a x64 -o "$work/later.msi" "$work/later.wxs")
wine msiexec /i "$work/later.msi" /qn || fail "msiexec /i of $later exited $?"
later_code=$(product_code "$work/later.msi")
registered "$later_code" || fail "version $later is not registered"
! registered "$code" || fail "version $version is still registered beside $later"
[ -f "$installed/plutool.exe" ] || fail "plutool.exe is gone after the upgrade"
echo "version $later replaced $version"

wine msiexec /x "$work/later.msi" /qn || fail "msiexec /x exited $?"
snapshot > "$work/after"
diff "$work/before" "$work/after" || fail "uninstalling left the lines above"
echo "uninstalled: nothing left"

echo "=== windows: the portable zip ==="
unzip -Z1 "$zip" | grep -v '/$' | sed 's|^PL_Update/||' | sort > "$work/zip-files"
diff "$work/msi-files" "$work/zip-files" || fail "the zip's files are not the MSI's"
unzip -q "$zip" -d "$work/portable"
for f in PL_Update.exe PL_Update_Virtual.exe plutool.exe; do signed_by_test_certificate "$work/portable/PL_Update/$f"; done
out=$(wine "$work/portable/PL_Update/plutool.exe" --version | tr -d '\r' | head -n 1)
[ "$out" = "plutool $version" ] || fail "plutool.exe from the zip printed '$out'"
echo "zip: $(tr '\n' ' ' < "$work/zip-files"); $out"
echo "windows-e2e: all checks passed"
