#!/usr/bin/env bash
# The Windows stage: cross-builds the libraries, both wizards, plutool.exe and their tests with
# mingw-w64 (cmake/mingw-w64-x86_64.cmake) and runs the test programs under wine through
# ctest, with one wine server kept running for the whole stage.
#   tools/windows-test.sh [build folder]        (default build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/windows}
jobs=$(nproc)

echo "=== windows ==="
# The window tests draw on a virtual display; every wine process of the stage, the build's own
# runs included, sees the same one, so that the wine server's desktop has it from the start.
export DISPLAY=:95
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
# The packages are signed with a throw-away certificate made here (tools/test-certificate.sh);
# tools/windows-e2e.sh checks every signature against it.
signing=$(realpath -m "$dir/test-signing")
tools/test-certificate.sh "$signing"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPLU_SIGN_PKCS12="$signing/cert.p12" >/dev/null
cmake --build "$dir" -j "$jobs"

export WINEPREFIX="$PWD/$dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
# One server for the whole stage, persistent from its start: a server that is already running
# keeps the persistence it was started with (wineserver -p cannot change it), and one that ends
# between two tests can take the next test's program down with it as that program starts. So
# the server the build's own wine runs left (cmake/wine-run.sh) is ended first.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
# The first start makes the prefix (some seconds).
wine cmd /c exit >/dev/null 2>&1 || true
# The first program that opens a window starts wine's desktop process, which stays with the
# server and would hold that test's output open until ctest gives up on it: start it here.
wine "$dir/tests/wizard/plu_win_textfit_tests.exe" --gtest_filter='*/de' </dev/null >/dev/null 2>&1 || true
(cd "$dir" && ctest --output-on-failure -j "$jobs" -L "common|firmware|usb|device|sim|update|cli|wizard|i18n")
