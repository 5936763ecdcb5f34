#!/usr/bin/env bash
# Takes the README's screenshots anew from the demo (docs/*.png, or the
# folder given):
#
#   work-file-dialog.png        the work-file dialog over the main window, after 测试投稿
#   main-window.png             the main window while 《春天的故事》 is being submitted
#   demo-main-window.png        the main window after the demo road: three editors mailed, the plan paused
#   demo-closing-wait.png       the window closed while a mail's verdict is awaited: the wait's dialog
#   demo-history-unknown.png    the plan's 投稿记录 after the bad days, a mail of unknown outcome selected
#
# The roads are those of scripts/demo.sh --check, each on a virtual X server
# (the client on Qt's xcb platform); the driver saves each window as it is
# painted (tools/demo_driver --shots). The good road runs in real time (one
# mail a minute, some five minutes in all), so the times in the window are
# true; the bad days run on the check's quick clock.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
. scripts/lib/demo.sh

out="${1:-docs}"
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}" xvfb xauth
install_unstarted_server "${DEMO_IMAP_PACKAGES[@]}"
trap demo_stop_all EXIT
demo_make_certificates
run="$DEMO_ROOT/screenshot"
rm -rf "$run"
demo_start_servers "$run"
demo_make_work "$run"
demo_build demo_driver
demo_private_session "$run"
shots="$run/shots"
mkdir -p "$shots" "$out"

# shoot <run dir> <road> [driver options]: one road on a virtual X server of its own.
shoot() {
  local dir="$1" road="$2"
  shift 2
  mkdir -p "$dir"
  echo "road $road"
  if ! xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$dir/data" \
    build-demo/tools/demo_driver --cid "$DEMO_CID" --email "$DEMO_EMAIL" --plan "$DEMO_PLAN" --work "$DEMO_WORK" \
    --road "$road" --shots "$shots" "$@" <<<"${code:-$DEMO_CODE}" >"$dir/$road.out" 2>>"$dir/client.log"; then
    cat "$dir/$road.out"
    echo "screenshots: the road $road did not end as it should; see $dir/client.log" >&2
    exit 1
  fi
}

shoot "$run" normal --real-time
kill -USR1 "$DEMO_SERVICE_PID"  # the plans as they were, for the bad days
code=wrong-code-0000 shoot "$run/bad-days" refused-login
shoot "$run/bad-days" bad-day --mode-file "$DEMO_MAIL_MODE"
shoot "$run/bad-days" resume
for name in work-file-dialog main-window demo-main-window demo-closing-wait demo-history-unknown; do
  cp "$shots/$name.png" "$out/$name.png"
  echo "$out/$name.png"
done
