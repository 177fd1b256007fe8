#!/usr/bin/env bash
# Builds and runs every test:
#   1. a plain build (Release, with the distribution's hardening, warnings as errors) and its
#      suite; the Debian package built from it and checked (tools/package-test.sh);
#   2. the Windows stage: the cross-build and its test programs under wine
#      (tools/windows-test.sh), the Windows virtual edition's whole-program runs under wine, and
#      the real Windows HID path, the MSI and the zip end to end (tools/windows-e2e.sh);
#   3. the browser edition (tools/web-test.sh): its WebAssembly build with the Qt-free suites
#      under node, whole pages in headless Chromium, the real WebHID path under umockdev, and
#      the page's benchmark;
#   4. ASan+UBSan over the whole suite, then ThreadSanitizer over every suite that drives the
#      transport from more than one thread (the transport, the station protocol, the virtual
#      devices, the update run and plutool);
#   5. a short run of every fuzz target (tools/fuzz.sh, FUZZ_SECONDS each).
# Before any build, every C++ file is checked against .clang-format (tools/format-check.sh).
# The virtual editions' screenshots of a whole update, of both windows, are kept in
# build/artefacts/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/format-check.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export TMPDIR="${TMPDIR:-/tmp}"
# Every build of this run goes through the compiler cache: the sanitizer and Windows builds share
# nothing with each other, but a second run (or a clone in another folder) rebuilds from the
# cache instead of from scratch. Paths are hashed relative to the checkout.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"

run_suite() { # name, cmake options..., -- ctest options...
  local name=$1; shift
  local cmake_args=() ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmake_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  echo "=== $name ==="
  cmake -S . -B "build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  (cd "build/$name" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

run_suite plain -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DPLU_WINDOWS_EDITION_EXE=
bash tools/package-test.sh build/plain
rm -rf build/artefacts && mkdir -p build/artefacts/screenshots
build/plain/app/PL_Update_Virtual --autopilot --screenshots build/artefacts/screenshots/qt >/dev/null

bash tools/windows-test.sh build/windows
echo "=== windows: the virtual edition under wine ==="
cmake -S . -B build/plain -DPLU_WINDOWS_EDITION_EXE="$PWD/build/windows/app/PL_Update_Virtual.exe" >/dev/null
cmake --build build/plain -j "$jobs" --target plu_edition_wine_tests
(cd build/plain && ctest --output-on-failure -L wine)
PLU_SCREENSHOTS="$PWD/build/artefacts/screenshots/win32" bash tools/windows-e2e.sh build/windows build/plain
bash tools/web-test.sh build/plain
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:verify_asan_link_order=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_suite asan -DPLU_SANITIZE=address -DPLU_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  run_suite tsan -DPLU_SANITIZE=thread -DPLU_BUILD_APP=OFF -DPLU_BUILD_BENCHMARKS=OFF -- -L "usb|device|sim|update|cli"
bash tools/fuzz.sh
