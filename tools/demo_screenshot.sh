#!/usr/bin/env bash
# Takes the README's screenshot of the demo: the main window after the demo
# road (docs/demo-main-window.png). The road runs as in scripts/demo.sh
# --check, but in real time (one mail a minute, some five minutes in all) on
# a virtual X server, and the window is captured with `xwd -id` once the
# plan has paused.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
. scripts/lib/demo.sh

out="${1:-docs/demo-main-window.png}"
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}" xvfb xauth x11-apps python3-pil
trap demo_stop_all EXIT
demo_make_certificates
run="$DEMO_ROOT/screenshot"
rm -rf "$run"
demo_start_servers "$run"
demo_make_work "$run"
demo_build demo_driver
demo_private_session "$run"

xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -euo pipefail
  . scripts/lib/demo.sh
  # The driver itself in the background (not a shell around it), so its PID
  # is the one stopped below.
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$1/data" build-demo/tools/demo_driver --cid "$DEMO_CID" \
    --email "$DEMO_EMAIL" --plan "$DEMO_PLAN" --work "$2" --real-time --hold \
    <<<"$DEMO_CODE" >"$1/driver.out" 2>"$1/client.log" &
  driver=$!
  for _ in $(seq 9000); do
    grep -q "^window 0x" "$1/driver.out" && break
    sleep 0.1
  done
  window=$(sed -n "s/^window //p" "$1/driver.out")
  [ -n "$window" ] || { cat "$1/driver.out"; kill "$driver"; exit 1; }
  sleep 1  # the last repaint after the table refresh
  xwd -silent -id "$window" -out "$1/window.xwd"
  kill "$driver"
  wait "$driver" || true
' demo_screenshot "$run" "$DEMO_WORK"
"$DEMO_PYTHON" -I tools/xwd_to_png.py "$run/window.xwd" "$out"
echo "$out"
