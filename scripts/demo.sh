#!/usr/bin/env bash
# Try Scrivora Client without an account: the whole road of one submission
# on this machine. A stand-in of the Scrivora service and a mail server that
# keeps every mail instead of sending it run on 127.0.0.1; the client is
# built into build-demo/ to talk to them only. Your own data folder and your
# own keyring are never touched: the demo keeps its data under demo/, and
# the client runs on a D-Bus session of its own whose keyring is thrown away
# when the demo ends.
#
#   scripts/demo.sh           the window; the demo ends when it is closed or on Ctrl-C
#   scripts/demo.sh --check   the same road without a window, checked (used by scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
. scripts/lib/demo.sh

mode=window
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: scripts/demo.sh [--check]" >&2; exit 2 ;;
esac

if [ "$mode" = window ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display to show the window on; scripts/demo.sh --check runs the road without one" >&2
  exit 1
fi
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"
trap demo_stop_all EXIT
trap 'exit 130' INT TERM
started=$SECONDS

demo_make_certificates
if [ "$mode" = check ]; then
  run="$DEMO_ROOT/check"
else
  run="$DEMO_ROOT"
fi
# Each run starts from nothing: no stored form, no mails, a fresh service.
rm -rf "$run/data" "$run/mail" "$run/service" "$run/作品" "$run/keyring"
demo_start_servers "$run"
demo_make_work "$run"

if [ "$mode" = check ]; then
  demo_build demo_driver
  # Its own session too: nothing of the check reaches the desktop's bus
  # (a notice at the end of the run) or keyring.
  demo_private_session "$run"
  echo "Demo road, headless, against https://127.0.0.1:$DEMO_SERVICE_PORT and smtps://127.0.0.1:$DEMO_SMTP_PORT"
  if ! QT_QPA_PLATFORM=offscreen demo_drive "$run" >"$run/driver.out" 2>"$run/client.log"; then
    cat "$run/driver.out"
    echo "demo check FAILED: the road did not end as it should; the client's log is in $run/client.log" >&2
    exit 1
  fi
  if ! "$DEMO_PYTHON" -I tools/demo_check.py "$run" "$DEMO_EMAIL" "$DEMO_PLAN"; then
    cat "$run/driver.out"
    exit 1
  fi
  echo "demo check passed in $((SECONDS - started)) s"
  exit 0
fi

demo_build scrivora-client
cat <<TEXT

Scrivora Client demo: nothing leaves this machine.
  The service stand-in answers on https://127.0.0.1:$DEMO_SERVICE_PORT (what it receives: demo/service/requests.jsonl)
  The mail server keeps every mail in demo/mail/ as an .eml file.

In the window:
  1. ID $DEMO_CID, mailbox $DEMO_EMAIL, authorization code $DEMO_CODE
  2. Click 获取投稿计划: three plans, 《春天的故事》 and 《夏夜》 paused, 《秋日私语》 sold.
  3. Click 开始投稿 in the row of 《春天的故事》 (the mailbox login is checked).
  4. 点击选择: pick demo/作品/$DEMO_WORK_NAME
     测试投稿 sends the letter to your own (demo) mailbox; 开始投稿 starts the run.
  5. One mail a minute to each of three editors, then the plan pauses itself (about four minutes).

Close the window or press Ctrl-C to end the demo.
TEXT
demo_private_session "$run"
# The window goes with the demo, also when the demo is killed.
XDG_DATA_HOME="$run/data" setpriv --pdeathsig TERM build-demo/scrivora-client 2>"$run/client.log" &
DEMO_PIDS+=($!)
wait "${DEMO_PIDS[-1]}" || true
echo "Demo ended. Mails: $(find "$run/mail" -name '*.eml' | wc -l) in demo/mail/; the client's log: demo/client.log"
