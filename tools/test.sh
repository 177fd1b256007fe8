#!/usr/bin/env bash
# Builds and runs every test: a plain build, then the Debian package built from a Release build
# and checked (tools/package-test.sh), then
# ASan+UBSan over the whole suite, then ThreadSanitizer over every suite that drives the transport
# from more than one thread (the transport, the station protocol, the virtual devices, the update
# run and plutool), then a short run of every fuzz target (tools/fuzz.sh, FUZZ_SECONDS each).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export TMPDIR="${TMPDIR:-/tmp}"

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

run_suite plain -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
bash tools/package-test.sh build/release
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:verify_asan_link_order=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_suite asan -DPLU_SANITIZE=address -DPLU_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  run_suite tsan -DPLU_SANITIZE=thread -DPLU_BUILD_APP=OFF -DPLU_BUILD_BENCHMARKS=OFF -- -L "usb|device|sim|update|cli"
bash tools/fuzz.sh
