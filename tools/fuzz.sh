#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz, writes their seed corpora from the
# fixtures, and runs each target for FUZZ_SECONDS (default 30). Any finding fails the run;
# the input that found it is kept in build/fuzz/findings/. See tests/fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
targets=(intel_hex design containers report_descriptor device_replies po station_hex)
[ $# -gt 0 ] && targets=("$@")

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPLU_FUZZ=ON -DPLU_BUILD_APP=OFF -DPLU_BUILD_TESTS=OFF -DPLU_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target plu_fuzz_seeds "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build/fuzz/tests/fuzz/plu_fuzz_seeds build/fuzz/seeds
# The catalogues themselves seed the .po reader.
mkdir -p build/fuzz/seeds/po && cp po/*.po po/*.pot build/fuzz/seeds/po/
# The HEX files the program carries seed plutool's whole-file check.
mkdir -p build/fuzz/seeds/station_hex && cp resources/*.hex build/fuzz/seeds/station_hex/
mkdir -p build/fuzz/findings
failed=()
for t in "${targets[@]}"; do
  echo "=== fuzz_$t for ${seconds} s ==="
  mkdir -p "build/fuzz/corpus/$t"
  if ! build/fuzz/tests/fuzz/"fuzz_$t" "build/fuzz/corpus/$t" "build/fuzz/seeds/$t" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$t-" 2>"build/fuzz/$t.log"; then
    tail -n 40 "build/fuzz/$t.log"
    failed+=("$t")
  else
    grep -E "^(stat::number_of_executed_units|Done )" "build/fuzz/$t.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in build/fuzz/findings/)"
  exit 1
fi
