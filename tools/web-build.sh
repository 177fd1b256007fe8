#!/usr/bin/env bash
# Builds the browser edition into build/web/site/: the native host tools first (catalogue
# compiler, resource embedder, design writer, in build/web-host), then the WebAssembly module
# and the page with Debian's emscripten (build/web).
#   tools/web-build.sh [CMake configure arguments, e.g. -DPLU_VENDOR_DATA_DIR=<folder>]
# PLU_WEB_TARGETS chooses what is built (default: the page only).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${PLU_JOBS:-$(nproc)}
host=build/web-host
web=build/web
ccache_flags=()
if command -v ccache >/dev/null; then
  ccache_flags=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# emcc runs node for its last step; a node that is not Debian's own finds Debian's modules here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLU_BUILD_APP=OFF -DPLU_BUILD_TESTS=OFF \
  -DPLU_BUILD_BENCHMARKS=OFF "${ccache_flags[@]}" >/dev/null
cmake --build "$host" -j "$jobs" --target plu_po2cpp plu_embed_resources plu_write_design plu_generate_standins

emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLU_HOST_TOOLS_DIR="$PWD/$host" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/cmake/node-run.sh" "${ccache_flags[@]}" "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$web" -j "$jobs" --target ${PLU_WEB_TARGETS:-plu_web_site}
echo "The page is in $web/site/"
