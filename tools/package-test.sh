#!/usr/bin/env bash
# Builds the Debian package from a Release build folder (default build/release, configured here
# when it is not yet) and checks it as a user's machine would meet it: its files, dependencies
# and maintainer scripts, the desktop entry and AppStream metadata validators, lintian (with the
# distribution's hardening), the udev rule named where the package puts it, and both programs run
# from an unpacked copy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ ! -f "$build/CPackConfig.cmake" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLU_BUILD_TESTS=OFF -DPLU_BUILD_BENCHMARKS=OFF >/dev/null
fi
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
  { echo "package-test: $build is no Release build; the package is built from one" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plu-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

echo "=== package ==="
cmake --build "$build" --target PL_Update PL_Update_Virtual plutool plu_packaging_files plu_plutool_man >/dev/null
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/pl-update_*_*.deb)
version=$(cat "$build/version.txt") # written by the configure step from project(VERSION)
[ "$(basename "$deb")" = "pl-update_${version}_$(dpkg --print-architecture).deb" ] || fail "package file $deb"
echo "built $(basename "$deb")"

# Files: everything the install promises; anything more only where other programs of the
# project install theirs (a program and its man page).
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort > "$work/files"
cat > "$work/expected" <<LIST
/usr/bin/PL_Update
/usr/bin/PL_Update_Virtual
/usr/bin/plutool
/usr/lib/udev/rules.d/70-pl-update.rules
/usr/share/applications/org.example.PL_Update.desktop
/usr/share/bash-completion/completions/plutool
/usr/share/doc/pl-update/LICENSE
/usr/share/doc/pl-update/README.md
/usr/share/doc/pl-update/changelog.gz
/usr/share/doc/pl-update/copyright
/usr/share/icons/hicolor/128x128/apps/org.example.PL_Update.png
/usr/share/icons/hicolor/256x256/apps/org.example.PL_Update.png
/usr/share/icons/hicolor/48x48/apps/org.example.PL_Update.png
/usr/share/icons/hicolor/scalable/apps/org.example.PL_Update.svg
/usr/share/man/man1/PL_Update.1.gz
/usr/share/man/man1/PL_Update_Virtual.1.gz
/usr/share/man/man1/plutool.1.gz
/usr/share/metainfo/org.example.PL_Update.metainfo.xml
LIST
missing=$(comm -13 "$work/files" "$work/expected")
[ -z "$missing" ] || fail "missing from the package: $missing"
extra=$(comm -23 "$work/files" "$work/expected")
stray=$(printf '%s\n' "$extra" | grep -v -E '^(/usr/bin/[^/]+|/usr/share/man/man1/[^/]+\.1\.gz)?$' || true)
[ -z "$stray" ] || fail "files that belong in no package: $stray"
[ -z "$extra" ] || echo "further programs: $(echo $extra)"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libudev1 libqt6widgets6 libc6; do
  [[ ",$depends," == *", $d"[\ ,]* || ",$depends," == *",$d"[\ ,]* ]] || fail "Depends lacks $d: $depends"
done
dpkg-deb -e "$deb" "$work/control"
for s in postinst postrm; do
  [ -x "$work/control/$s" ] || fail "no executable $s"
  grep -q 'udevadm control --reload-rules' "$work/control/$s" || fail "$s does not reload the udev rules"
done

echo "=== validators ==="
root="$work/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.example.PL_Update.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.PL_Update.metainfo.xml"
grep -q '<release version="'"$version"'"' "$root/usr/share/metainfo/org.example.PL_Update.metainfo.xml" ||
  fail "the metadata names no release $version"
for page in PL_Update PL_Update_Virtual; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "man page $page has no EXIT STATUS"
done

echo "=== lintian ==="
set +e
lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1
rc=$?
set -e
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ $rc -eq 0 ] || fail "lintian reports errors"
! grep -E 'hardening-no-(bindnow|fortify-functions|relro|pie)' "$work/lintian.txt" ||
  fail "the programs lack the distribution's hardening"

echo "=== udev rule ==="
# The permission advice must name the rule where the package puts it.
rule=/usr/lib/udev/rules.d/70-pl-update.rules
[ -f "$root$rule" ] || fail "no $rule in the package"
for program in PL_Update plutool; do
  grep -qaF "$rule" "$root/usr/bin/$program" || fail "$program does not name $rule in its advice"
done
echo "the advice names $rule"

echo "=== programs from the unpacked package ==="
out=$("$root/usr/bin/PL_Update" --version) || fail "PL_Update --version exited $?"
[ "$(head -n 1 <<<"$out")" = "PL_Update $version" ] || fail "PL_Update --version printed '$out'"
echo "$out"
"$root/usr/bin/plutool" --version || fail "plutool --version exited $?"
set +e
QT_QPA_PLATFORM=offscreen HOME="$work" XDG_CONFIG_HOME="$work/config" \
  "$root/usr/bin/PL_Update_Virtual" --autopilot --watchdog-s 120 --dump-handheld "$work/flash.bin" > "$work/run.txt"
rc=$?
set -e
cat "$work/run.txt"
[ $rc -eq 0 ] || fail "PL_Update_Virtual --autopilot exited $rc"
[ "$(tail -n 1 "$work/run.txt")" = "handheld: version 0x0105, application" ] || fail "the handheld was not updated"
[ "$(stat -c %s "$work/flash.bin")" -eq 32768 ] || fail "no flash dump"
echo "package-test: all checks passed"
