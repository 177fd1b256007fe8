#!/usr/bin/env bash
# Builds the wizard and starts it against the virtual station. With a display the
# window opens; without one it runs offscreen in autopilot and saves screenshots.
#   tools/run.sh --web [port]: builds the browser edition (tools/web-build.sh) and serves it on
#   127.0.0.1; open the printed address in Chromium, Chrome, Edge or Opera (?virtual for the
#   virtual station and handheld).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
if [ "${1:-}" = "--web" ]; then
  bash tools/web-build.sh
  port=${2:-8125}
  echo "The virtual edition: http://127.0.0.1:$port/index.html?virtual"
  exec python3 tools/web-serve.py --port "$port" --dir build/web/site
fi
# The same configuration as the test command's plain suite (tools/test.sh), so that running one
# after the other builds build/plain once.
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build/plain -j "$(nproc)" --target PL_Update PL_Update_Virtual
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/plain/app/PL_Update_Virtual "$@"
else
  mkdir -p build/screenshots
  QT_QPA_PLATFORM=offscreen exec build/plain/app/PL_Update_Virtual --autopilot \
    --screenshots build/screenshots --dump-handheld build/handheld.bin "$@"
fi
