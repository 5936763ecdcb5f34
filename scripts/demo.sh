#!/usr/bin/env bash
# Try Scrivora Client without an account: the whole road of one submission
# on this machine. A stand-in of the Scrivora service and a mail server that
# keeps every mail instead of sending it run on 127.0.0.1; the client is
# built into build-demo/ to talk to them only. Your own data folder and your
# own keyring are never touched: the demo keeps its data under demo/, and
# the client runs on a D-Bus session of its own, with a throw-away keyring
# and a notification service of the demo's own, all gone when the demo ends.
#
#   scripts/demo.sh             the window; the demo ends when it is closed or on Ctrl-C
#   scripts/demo.sh --bad-days  the window, with the mail server's bad days at hand in
#                               this terminal, and the client started again after a close
#   scripts/demo.sh --check     the good road and the bad days without a window, checked
#                               (used by scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
. scripts/lib/demo.sh

mode=window
case "${1:-}" in
  "") ;;
  --bad-days) mode=bad-days ;;
  --check) mode=check ;;
  *) echo "usage: scripts/demo.sh [--bad-days|--check]" >&2; exit 2 ;;
esac

if [ "$mode" != check ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display to show the window on; scripts/demo.sh --check runs the roads without one" >&2
  exit 1
fi
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"
install_unstarted_server "${DEMO_IMAP_PACKAGES[@]}"
trap demo_stop_all EXIT
trap 'exit 130' INT TERM
started=$SECONDS

demo_make_certificates
if [ "$mode" = check ]; then
  run="$DEMO_ROOT/check"
else
  run="$DEMO_ROOT"
fi
# Each run of the script starts from nothing: no stored form, no mails, a
# fresh service. (Within one --bad-days run, the data and the stand-ins' state
# are kept across the client's starts.)
rm -rf "$run/data" "$run/mail" "$run/service" "$run/作品" "$run/keyring" "$run/notices.jsonl" "$run/bad-days" \
  "$run/good"
demo_start_servers "$run"
demo_make_work "$run"

# demo_check_road <name> <run dir> [driver options]: one road of the driver
# on the data of <run dir>/data, its output kept in <run dir>/<name>.out.
demo_check_road() {
  local name="$1" out="$2"
  shift 2
  echo "  road $name"
  if ! QT_QPA_PLATFORM=offscreen demo_drive "$out" "$@" >"$out/$name.out" 2>>"$out/client.log"; then
    cat "$out/$name.out"
    echo "demo check FAILED: the road $name did not end as it should; the client's log is in $out/client.log" >&2
    exit 1
  fi
}

if [ "$mode" = check ]; then
  demo_build demo_driver
  # Its own session too: nothing of the check reaches the desktop's bus
  # (the notices) or keyring.
  demo_private_session "$run"
  echo "Demo roads, headless, against https://127.0.0.1:$DEMO_SERVICE_PORT and smtps://127.0.0.1:$DEMO_SMTP_PORT"
  : >"$run/client.log"
  demo_check_road good "$run" --road normal
  cp "$run/good.out" "$run/driver.out"
  if ! "$DEMO_PYTHON" -I tools/demo_check.py "$run" "$DEMO_EMAIL" "$DEMO_PLAN"; then
    cat "$run/driver.out"
    exit 1
  fi

  # The bad days, on a data folder of their own and the same stand-ins, the
  # service's plans put back as they were; what the good road left is kept
  # in good/.
  bad="$run/bad-days"
  mkdir -p "$bad" "$run/good"
  mv "$run/mail" "$run/good/mail"
  mkdir -p "$run/mail"
  mv "$run/service/requests.jsonl" "$run/good/requests.jsonl"
  mv "$run/notices.jsonl" "$run/good/notices.jsonl"
  kill -USR1 "$DEMO_SERVICE_PID"
  : >"$bad/client.log"
  DEMO_CODE="wrong-code-0000" demo_check_road refused-login "$bad" --road refused-login
  demo_check_road bad-day "$bad" --road bad-day --mode-file "$DEMO_MAIL_MODE"
  demo_check_road resume "$bad" --road resume
  if ! "$DEMO_PYTHON" -I tools/demo_check.py --bad-days "$run" "$DEMO_EMAIL" "$DEMO_PLAN"; then
    cat "$bad"/*.out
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
  Desktop notices go to the demo's own notification service: they are printed here.

In the window:
  1. ID $DEMO_CID, mailbox $DEMO_EMAIL, authorization code $DEMO_CODE
  2. Click 获取投稿计划: three plans, 《春天的故事》 and 《夏夜》 paused, 《秋日私语》 sold.
  3. Click 开始投稿 in the row of 《春天的故事》 (the mailbox login is checked).
  4. 点击选择: pick demo/作品/$DEMO_WORK_NAME
     测试投稿 sends the letter to your own (demo) mailbox; 开始投稿 starts the run.
  5. One mail a minute to each of three editors, then the plan pauses itself (about four minutes).
  6. If you let the client read the mailbox (the question at 开始投稿): a few minutes after the
     first mail, the first editor's bounce and the second editor's reply (served over IMAP by
     Dovecot on 127.0.0.1:$DEMO_IMAP_PORT, the demo mailbox kept in demo/imap/).
TEXT
if [ "$mode" = bad-days ]; then
  cat <<'TEXT'

The bad days (type a letter and Enter here while the window runs):
  A wrong authorization code in step 1: 开始投稿 stops at the refused login.
  d  the mail server is down: each mail is answered 421, the client backs off
     (tried again after the interval, then 2, 10, 30 and 60 minutes)
  u  the mail server keeps the next mail but closes the connection after its
     final ".": the outcome is unknown; the client never mails that editor
     again by itself. Double-click the plan's row for its 投稿记录 and answer
     there (已在「已发送」中找到这封邮件 / 确认没有发出，重新投递)
  n  the mail server as usual again
  Close the window during a run (answer 是): the demo starts the client
  again on the same data, and it asks whether to go on (the resume question).
TEXT
fi
echo
echo "Close the window or press Ctrl-C to end the demo."
DEMO_NOTICE_LOG=/dev/stderr demo_private_session "$run"

# start_client: the window, which goes with the demo, also when the demo is killed.
start_client() {
  XDG_DATA_HOME="$run/data" setpriv --pdeathsig TERM build-demo/scrivora-client 2>>"$run/client.log" &
  DEMO_PIDS+=($!)
  client_pid=$!
}

start_client
if [ "$mode" = bad-days ]; then
  while :; do
    if ! kill -0 "$client_pid" 2>/dev/null; then
      wait "$client_pid" || true
      read -r -p "The client has ended. Start it again on the same data (the resume question)? [Y/n] " again || again=n
      case "$again" in n | N) break ;; esac
      start_client
      continue
    fi
    status=0
    read -r -t 1 choice || status=$?
    if [ "$status" -gt 128 ]; then
      continue  # a second without a key
    elif [ "$status" -ne 0 ]; then
      sleep 1  # no terminal to read from: the window alone
      continue
    else
      case "$choice" in
        d) demo_mail_server down && echo "mail server: down (421 to every mail)" ;;
        u) demo_mail_server close-after-dot-once && echo "mail server: the next mail's outcome will be unknown" ;;
        n) demo_mail_server normal && echo "mail server: as usual" ;;
        # The bounce and the editor's reply need no key: the mail server
        # puts them into the demo mailbox after the first two editors' mails.
        *) echo "d, u or n" ;;
      esac
    fi
  done
else
  wait "$client_pid" || true
fi
echo "Demo ended. Mails: $(find "$run/mail" -name '*.eml' | wc -l) in demo/mail/; the client's log: demo/client.log"
