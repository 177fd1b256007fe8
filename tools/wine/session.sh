#!/bin/sh
# The test session for Windows programs under wine: a virtual X display and a wine prefix with a
# server that stays up between the programs (each start then costs a fraction of a second).
#   session.sh start <prefix> <display>   e.g. session.sh start build/wine/prefix :97
#   session.sh stop  <prefix> <display>
set -eu
action=$1 prefix=$2 display=$3
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d DISPLAY="$display"
pidfile="$prefix.xvfb.pid"
case "$action" in
start)
  if [ ! -f "$pidfile" ] || ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! > "$pidfile"
  fi
  # The server stays until "stop"; the first start fills the prefix.
  mkdir -p "$prefix"
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1 || true
  ;;
stop)
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  ;;
*)
  echo "usage: session.sh start|stop <prefix> <display>" >&2
  exit 2
  ;;
esac
