#!/usr/bin/env bash
# Checks that every C++ file git tracks keeps the project's .clang-format.
# `bash tools/format-check.sh --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# The files git tracks; in a copy without git, every C++ file outside the build folders.
if ! mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null) || [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "These files differ from .clang-format (bash tools/format-check.sh --fix formats them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} C++ files keep .clang-format"
