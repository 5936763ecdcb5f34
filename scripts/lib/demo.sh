# Shared by scripts/demo.sh and tools/demo_screenshot.sh: the demo's account,
# its throw-away certificates, the local stand-ins (the service, a mail
# server and the demo mailbox's IMAP server) and the client built into
# build-demo/ to talk to them.
# Everything the demo writes stays under demo/ (git-ignored).

DEMO_CID=1234567890
DEMO_EMAIL=demo.author@qq.com
DEMO_CODE=demo-code-2025
DEMO_PLAN=101
DEMO_WORK_NAME='春天的故事（定稿）.docx'
DEMO_PYTHON=/usr/bin/python3
# The window runs on a D-Bus session of the demo's own with a throw-away
# keyring (dbus-daemon, gnome-keyring-daemon; dbus-send waits for it) and a
# notification service of the demo's own (python3-dbus, python3-gi and
# GLib's introspection data). The mailbox the client reads for bounces and
# replies is Debian's Dovecot (dovecot-imapd, installed without starting the
# system's own: demo_install_imap).
DEMO_PACKAGES=(python3 python3-aiosmtpd openssl dbus gnome-keyring libsecret-1-0 python3-dbus python3-gi
  gir1.2-glib-2.0)
DEMO_IMAP_PACKAGES=(dovecot-imapd)

DEMO_ROOT="$PWD/demo"
DEMO_PIDS=()
DEMO_KEYRING_DIR=

# Stops, by PID, every process the functions below started, and throws the
# private keyring away.
demo_stop_all() {
  local pid
  for pid in "${DEMO_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${DEMO_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  DEMO_PIDS=()
  if [ -n "$DEMO_KEYRING_DIR" ]; then rm -rf "$DEMO_KEYRING_DIR"; fi
}

# A CA of the demo's own and a certificate for 127.0.0.1 and localhost,
# made once and again when they are about to run out. Nothing but the demo
# build trusts this CA.
demo_make_certificates() {
  local dir="$DEMO_ROOT/certs"
  if [ -f "$dir/server.pem" ] && openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1; then
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj '/CN=Scrivora Demo CA' -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  printf '%s\n' basicConstraints=CA:FALSE keyUsage=digitalSignature,keyEncipherment \
    extendedKeyUsage=serverAuth subjectAltName=IP:127.0.0.1,DNS:localhost >"$dir/server.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  openssl x509 -req -days 30 -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  chmod 600 "$dir"/*.key
}

# demo_wait_for_port <file>: the port a server printed as "PORT <n>".
demo_wait_for_port() {
  local file="$1" i
  for i in $(seq 150); do
    if grep -q '^PORT ' "$file" 2>/dev/null; then
      sed -n 's/^PORT \([0-9]*\)$/\1/p' "$file"
      return 0
    fi
    sleep 0.2
  done
  echo "demo: a server did not start; see ${file%.port}.log" >&2
  return 1
}

# demo_free_port: a port of 127.0.0.1 free at this moment.
demo_free_port() {
  "$DEMO_PYTHON" -I -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# demo_start_imap <run dir>: Dovecot serving the demo mailbox over IMAP with
# implicit TLS on a free port of 127.0.0.1, its configuration, state and
# mail all in <run dir>/imap (the system's own Dovecot is never involved).
# Run as nobody when the demo runs as root (Dovecot gives no process to
# root), else as the demo's user; stopped by its master's PID. Sets
# DEMO_IMAP_PORT.
demo_start_imap() {
  local dir="$1/imap" certs="$DEMO_ROOT/certs" user group uid gid
  rm -rf "$dir"
  mkdir -p "$dir/run" "$dir/state" "$dir/mail"
  cp "$certs/server.pem" "$dir/cert.pem"
  cp "$certs/server.key" "$dir/key.pem"
  chmod 600 "$dir/key.pem"
  (umask 077 && printf '%s:{PLAIN}%s::::::\n' "$DEMO_EMAIL" "$DEMO_CODE" >"$dir/users")
  if [ "$(id -u)" -eq 0 ]; then
    user=nobody group=nogroup
  else
    user="$(id -un)" group="$(id -gn)"
  fi
  uid="$(id -u "$user")" gid="$(getent group "$group" | cut -d: -f3)"
  DEMO_IMAP_PORT=$(demo_free_port)
  cat >"$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $1/imap.log
info_log_path = /dev/null
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
auth_mechanisms = plain login
disable_plaintext_auth = yes
default_internal_user = $user
default_internal_group = $group
default_login_user = $user
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$dir/mail/%u
}
mail_location = maildir:~/Maildir
mailbox_idle_check_interval = 1 secs
namespace inbox {
  inbox = yes
  mailbox Sent {
    special_use = \\Sent
    auto = create
  }
  mailbox Junk {
    special_use = \\Junk
    auto = create
  }
}
service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $DEMO_IMAP_PORT
    ssl = yes
  }
}
service anvil {
  chroot =
}
CONF
  : >"$1/imap.log"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$uid:$gid" "$dir" "$1/imap.log"
    setpriv --pdeathsig TERM --reuid="$uid" --regid="$gid" --clear-groups \
      /usr/sbin/dovecot -F -c "$dir/dovecot.conf" </dev/null >/dev/null 2>>"$1/imap.log" &
  else
    setpriv --pdeathsig TERM /usr/sbin/dovecot -F -c "$dir/dovecot.conf" </dev/null >/dev/null 2>>"$1/imap.log" &
  fi
  DEMO_PIDS+=($!)
  local i
  for i in $(seq 100); do
    if "$DEMO_PYTHON" -I -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' \
      "$DEMO_IMAP_PORT" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "demo: the IMAP server did not start; see $1/imap.log" >&2
  return 1
}

# demo_start_servers <run dir>: the stand-in service, the IMAP server of the
# demo mailbox and the mail server, each on a free port of 127.0.0.1,
# writing under <run dir>. Sets DEMO_SERVICE_PORT, DEMO_SMTP_PORT,
# DEMO_IMAP_PORT and DEMO_SERVICE_PID. Each ends with this shell, also when
# it is killed: it is given the shell's PID. The mail server reads the demo
# mailbox's code from its standard input, never from its command line, and
# its bad days from <run dir>/mail-mode (DEMO_MAIL_MODE; see
# demo_mail_server). It puts an editor's bounce and another editor's reply
# into the demo mailbox over IMAP (tools/smtp_sink/smtp_sink.py).
demo_start_servers() {
  # Taken here: in the background command below it would name the child.
  local run="$1" certs="$DEMO_ROOT/certs" shell_pid="$BASHPID"
  mkdir -p "$run/service" "$run/mail"
  "$DEMO_PYTHON" -I tools/standin_service/standin_service.py --cert "$certs/server.pem" --key "$certs/server.key" \
    --dir "$run/service" --cid "$DEMO_CID" --email "$DEMO_EMAIL" --parent-pid "$shell_pid" \
    >"$run/service.port" 2>"$run/service.log" </dev/null &
  DEMO_PIDS+=($!)
  DEMO_SERVICE_PID=$!
  demo_start_imap "$run"
  # The headless roads' sped-up clock (demo_drive), by which the mail server
  # dates the bounce and the reply.
  DEMO_CLOCK_FILE="$run/client-clock"
  rm -f "$DEMO_CLOCK_FILE"
  DEMO_MAIL_MODE="$run/mail-mode"
  echo normal >"$DEMO_MAIL_MODE"
  "$DEMO_PYTHON" -I tools/smtp_sink/smtp_sink.py --cert "$certs/server.pem" --key "$certs/server.key" \
    --dir "$run/mail" --user "$DEMO_EMAIL" --parent-pid "$shell_pid" --mode-file "$DEMO_MAIL_MODE" \
    --imap-port "$DEMO_IMAP_PORT" --ca "$certs/ca.pem" --clock-file "$DEMO_CLOCK_FILE" \
    >"$run/smtp.port" 2>"$run/smtp.log" <<<"$DEMO_CODE" &
  DEMO_PIDS+=($!)
  DEMO_SERVICE_PORT=$(demo_wait_for_port "$run/service.port")
  DEMO_SMTP_PORT=$(demo_wait_for_port "$run/smtp.port")
}

# demo_mail_server normal|down|close-after-dot-once: how the mail server
# behaves from its next mail on (tools/smtp_sink/smtp_sink.py says what each
# means).
demo_mail_server() {
  printf '%s\n' "$1" >"$DEMO_MAIL_MODE.tmp"
  mv -f "$DEMO_MAIL_MODE.tmp" "$DEMO_MAIL_MODE"
}

# demo_private_session <run dir>: a D-Bus session bus of the demo's own with
# an unlocked keyring in <run dir>/keyring, as scripts/test.sh gives the
# tests, and the demo's notification service, which writes every desktop
# notice to <run dir>/notices.jsonl and the terminal; exports
# DBUS_SESSION_BUS_ADDRESS for what starts next. The client's code goes into
# that keyring, never into the user's own, and the keyring is thrown away
# with the run (demo_stop_all). The daemons get SIGTERM when this shell
# ends, however it ends (setpriv --pdeathsig).
demo_private_session() {
  # Taken here: in the background command below it would name the child.
  local keyring="$1/keyring" i shell_pid="$BASHPID"
  DEMO_KEYRING_DIR="$keyring"
  rm -rf "$keyring"
  mkdir -p "$keyring/data" "$keyring/runtime"
  chmod 700 "$keyring" "$keyring/runtime"
  setpriv --pdeathsig TERM dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$keyring/bus-address" \
    </dev/null >/dev/null 2>"$keyring/bus.log" &
  DEMO_PIDS+=($!)
  for i in $(seq 50); do
    [ -s "$keyring/bus-address" ] && break
    sleep 0.1
  done
  DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$keyring/bus-address")"
  if [ -z "$DBUS_SESSION_BUS_ADDRESS" ]; then
    echo "demo: the private D-Bus session did not start; see $keyring/bus.log" >&2
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS
  # Its own data and runtime folders: the user's keyring daemon, if one
  # runs, keeps its control socket in the user's runtime folder and is
  # never reached.
  XDG_DATA_HOME="$keyring/data" XDG_RUNTIME_DIR="$keyring/runtime" \
    setpriv --pdeathsig TERM gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>"$keyring/keyring.log" <<<"scrivora-demo" &
  DEMO_PIDS+=($!)
  setpriv --pdeathsig TERM "$DEMO_PYTHON" -I tools/demo_notices/notice_server.py --out "$1/notices.jsonl" \
    --parent-pid "$shell_pid" </dev/null >"$keyring/notices.ready" 2>>"${DEMO_NOTICE_LOG:-$1/notices.log}" &
  DEMO_PIDS+=($!)
  demo_wait_for_bus_name org.freedesktop.secrets "the throw-away keyring" "$keyring/keyring.log" &&
    demo_wait_for_bus_name org.freedesktop.Notifications "the demo's notification service" "$1/notices.log"
}

# demo_wait_for_bus_name <name> <what> <log>: until <name> has an owner on
# the private session.
demo_wait_for_bus_name() {
  local i
  for i in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  echo "demo: $2 did not start; see $3" >&2
  return 1
}

# demo_build <target>: the client pointed at the stand-ins into build-demo/
# (preset "demo"). The ports change from run to run; only the settings file
# is compiled again.
demo_build() {
  local target="$1"
  cmake --preset demo \
    -DSCRIVORA_BASE_API_URL="https://127.0.0.1:$DEMO_SERVICE_PORT" \
    -DSCRIVORA_TRUSTED_CA_FILE="$DEMO_ROOT/certs/ca.pem" \
    -DSCRIVORA_SMTP_PORT="$DEMO_SMTP_PORT" -DSCRIVORA_IMAP_PORT="$DEMO_IMAP_PORT" >/dev/null
  cmake --build build-demo --parallel "$(nproc)" --target "$target"
}

# demo_make_work <run dir>: the manuscript the user picks, under <run dir>/作品/.
demo_make_work() {
  mkdir -p "$1/作品"
  DEMO_WORK="$1/作品/$DEMO_WORK_NAME"
  "$DEMO_PYTHON" -I tools/make_demo_docx.py "$DEMO_WORK" "春天的故事" \
    "三月的风从河面上吹过来，带着泥土和青草的气味。" \
    "这是Scrivora Client演示用的作品文件，投稿只发往本机的演示邮件服务器。"
}

# demo_drive <run dir> [driver options]: the headless road over the demo
# build. The driver reads the code from its standard input.
demo_drive() {
  local run="$1"
  shift
  XDG_DATA_HOME="$run/data" setpriv --pdeathsig TERM build-demo/tools/demo_driver --cid "$DEMO_CID" --email "$DEMO_EMAIL" \
    --plan "$DEMO_PLAN" --work "$DEMO_WORK" --clock-file "$DEMO_CLOCK_FILE" "$@" <<<"$DEMO_CODE"
}
