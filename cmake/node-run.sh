#!/usr/bin/env bash
# Runs a WebAssembly test program (its .js) under node, for ctest in the WebAssembly build.
# A node newer than Debian's own fetches its own way, which the module's loader does not expect.
set -euo pipefail
flags=()
if node --no-experimental-fetch -e '' 2>/dev/null; then flags+=(--no-experimental-fetch); fi
exec node "${flags[@]}" "$@"
