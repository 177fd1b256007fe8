#!/bin/sh
# Runs a Windows program under wine for the cross build: a prefix of the build folder's own
# (the folder above that holds CMakeCache.txt, unless WINEPREFIX is given), no debug chatter,
# no menu entries or desktop files in the real home, no installer prompts for Mono or Gecko.
# A wine server started here stays 60 s after its last program, so a run of many tests
# pays the start of wine once.
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(pwd)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || dir=$(pwd)
  WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe,mscoree,mshtml=d}"
wineserver -p60 >/dev/null 2>&1 || true
# The program's output goes through files, not straight to the caller's pipes: a helper process
# of wine's (services, device host, desktop) that starts during the run inherits the program's
# output handles and lives on with the server, and would hold a pipe open long after the program
# ended, so that ctest waits on it until the test's time is up.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit $status
