#!/usr/bin/env bash
# Starts a Scrivora Client program on the X server of $DISPLAY, waits until
# its main window is painted, and prints that window's WM_CLASS as one line:
# the instance name, a blank, the class name. The program is stopped by its
# PID before this ends.
#
#   xvfb-run -a tests/packaging/window_class.sh <program> <scratch folder>
#
# The scratch folder gets the program's data home (nothing stored, so it
# asks no service), its runtime folder and its log.
set -euo pipefail
program="$1"
scratch="$2"
mkdir -p "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
log="$scratch/client.log"

# Qt's own painting log reports the window synced to its backing store.
QT_QPA_PLATFORM=xcb QT_LOGGING_RULES=qt.widgets.painting=true \
  XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" "$program" 2>"$log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
painted=false
for _ in $(seq 300); do
  if grep -q '^qt.widgets.painting: Syncing .* of TougaoWindow' "$log"; then
    painted=true
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! $painted || ! kill -0 "$pid" 2>/dev/null; then
  echo "the program did not paint its window:" >&2
  grep -v '^qt\.' "$log" >&2 || true
  exit 1
fi

# Without a window manager the main window is a child of the root window;
# it is the mapped one that carries the program's PID.
for window in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
  [ "$(xprop -id "$window" _NET_WM_PID)" = "_NET_WM_PID(CARDINAL) = $pid" ] || continue
  xwininfo -id "$window" | grep -q 'Map State: IsViewable' || continue
  xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\1 \2/p'
  exit 0
done
echo "no mapped window carries the program's PID $pid" >&2
exit 1
