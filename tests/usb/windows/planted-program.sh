#!/bin/sh
# Runs one of the wizards under wine with a hid.dll and a setupapi.dll planted beside it, while
# wine records every library the process loads, and fails when a planted one was loaded.
#   planted-program.sh until-hid PROGRAM.exe [ARGS...]   ends the program once it has bound
#                                                       hid.dll (the wizard does so at start)
#   planted-program.sh to-end PROGRAM.exe [ARGS...]      lets the program end by itself
# WINEPREFIX is the test stage's; WINEDLLOVERRIDES makes wine look beside the program first,
# as Windows does, so a program that still searched there would load the planted copies.
set -u
mode=$1; shift
program=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
WINEDEBUG=+loaddll WINEDLLOVERRIDES="hid,setupapi=n,b;winemenubuilder.exe,mscoree,mshtml=d" \
  wine "$@" >/dev/null 2>"$log" </dev/null &
pid=$!
if [ "$mode" = until-hid ]; then
  # Generous: a cold wine server takes some seconds to start a windowed program.
  i=0
  while [ $i -lt 600 ] && kill -0 $pid 2>/dev/null && ! grep -qi 'Loaded L".*\\hid\.dll"' "$log"; do
    sleep 0.2; i=$((i + 1))
  done
  kill $pid 2>/dev/null
fi
wait $pid 2>/dev/null
dir=$(dirname "$program")
if grep -i 'Loaded L"' "$log" | grep -i -e '\\hid\.dll"' -e '\\setupapi\.dll"' | grep -vi 'system32\\'; then
  echo "FAILED: $(basename "$program") loaded a library planted beside it in $dir" >&2
  exit 1
fi
if [ "$mode" = until-hid ] && ! grep -qi 'Loaded L".*system32\\\\hid\.dll"' "$log"; then
  echo "FAILED: $(basename "$program") did not bind the system's hid.dll" >&2
  grep -i 'loaddll' "$log" | tail -n 20 >&2
  exit 1
fi
echo "$(basename "$program"): no library planted beside it was loaded"
