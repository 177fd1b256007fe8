#!/usr/bin/env bash
# The browser edition's stage of the test command:
#   1. the WebAssembly build (tools/web-build.sh): the page, the page on test data, and the
#      Qt-free suites that need no operating system (firmware, station protocol, update run)
#      run under node through ctest;
#   2. whole pages in headless Chromium: the virtual edition's scenario table
#      (tests/web/page_scenarios.py), served by the project's server with its two headers;
#   3. the page's own behaviour in one headless Chromium (tests/web/page_checks.py): keyboard
#      use, labels and live regions, remembered choices, the saved transcript against plutool's,
#      offline from the service worker, a second tab, wake lock, the warning before leaving,
#      a refused open, a browser without WebHID, the notices in another language;
#   4. the real WebHID path: Chromium inside umockdev's test bed with the faked station node and
#      a managed policy granting the page the station (tests/web/WebRealPathTest.cpp; as root);
#   5. the benchmark: the page's update against the native virtual edition's, and the module's
#      gzipped size (tests/web/benchmark.py).
#   tools/web-test.sh [native build folder]     (default build/plain: configured and built by
#                                                 tools/test.sh before this stage)
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/plain}
jobs=$(nproc)
export TMPDIR="${TMPDIR:-/tmp}"

echo "=== web: build, and the suites under node ==="
PLU_WEB_TARGETS="all plu_web_site_testdata" bash tools/web-build.sh
(cd build/web && ctest --output-on-failure -j "$jobs" -L "firmware|device|update")

echo "=== web: the virtual edition's scenarios in headless Chromium ==="
python3 tests/web/page_scenarios.py build/web/site

echo "=== web: the page's own behaviour in headless Chromium ==="
cmake --build "$native" -j "$jobs" --target plutool
python3 tests/web/page_checks.py build/web/site "$native/cli/plutool"

echo "=== web: the real WebHID path under umockdev ==="
cmake --build "$native" -j "$jobs" --target plu_web_realpath_tests
PLU_WEB_SITE="$PWD/build/web/site" PLU_WEB_TESTDATA_SITE="$PWD/build/web/site-testdata" \
  timeout 900 umockdev-wrapper "$native/tests/wine/plu_web_realpath_tests"

echo "=== web: benchmark ==="
cmake --build "$native" -j "$jobs" --target PL_Update_Virtual
python3 tests/web/benchmark.py build/web/site "$native/app/PL_Update_Virtual"
