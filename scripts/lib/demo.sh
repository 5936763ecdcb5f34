# Shared by scripts/demo.sh and tools/demo_screenshot.sh: the demo's account,
# its throw-away certificates, the two local stand-ins (the service and a
# mail server) and the client built into build-demo/ to talk to them.
# Everything the demo writes stays under demo/ (git-ignored).

DEMO_CID=1234567890
DEMO_EMAIL=demo.author@qq.com
DEMO_CODE=demo-code-2025
DEMO_PLAN=101
DEMO_WORK_NAME='春天的故事（定稿）.docx'
DEMO_KEYRING_SERVICE=ScrivoraClientDemo
DEMO_PYTHON=/usr/bin/python3
DEMO_PACKAGES=(python3 python3-aiosmtpd openssl)

DEMO_ROOT="$PWD/demo"
DEMO_PIDS=()

# Stops, by PID, every process demo_start_servers and demo_run started.
demo_stop_all() {
  local pid
  for pid in "${DEMO_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${DEMO_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  DEMO_PIDS=()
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

# demo_start_servers <run dir>: the stand-in service and the mail server,
# each on a free port of 127.0.0.1, writing under <run dir>. Sets
# DEMO_SERVICE_PORT and DEMO_SMTP_PORT.
demo_start_servers() {
  local run="$1" certs="$DEMO_ROOT/certs"
  mkdir -p "$run/service" "$run/mail"
  "$DEMO_PYTHON" -I tools/standin_service/standin_service.py --cert "$certs/server.pem" --key "$certs/server.key" \
    --dir "$run/service" --cid "$DEMO_CID" --email "$DEMO_EMAIL" \
    >"$run/service.port" 2>"$run/service.log" </dev/null &
  DEMO_PIDS+=($!)
  "$DEMO_PYTHON" -I tools/smtp_sink/smtp_sink.py --cert "$certs/server.pem" --key "$certs/server.key" \
    --dir "$run/mail" --user "$DEMO_EMAIL" --password "$DEMO_CODE" \
    >"$run/smtp.port" 2>"$run/smtp.log" </dev/null &
  DEMO_PIDS+=($!)
  DEMO_SERVICE_PORT=$(demo_wait_for_port "$run/service.port")
  DEMO_SMTP_PORT=$(demo_wait_for_port "$run/smtp.port")
}

# demo_build <target>: the client pointed at the stand-ins into build-demo/.
# The ports change from run to run; only the settings file is compiled again.
demo_build() {
  local target="$1"
  cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${COMPILER_CACHE[@]}" \
    -DSCRIVORA_BUILD_TESTS=OFF -DSCRIVORA_BUILD_BENCH=OFF -DSCRIVORA_BUILD_DEMO_DRIVER=ON \
    -DSCRIVORA_BASE_API_URL="https://127.0.0.1:$DEMO_SERVICE_PORT" \
    -DSCRIVORA_TRUSTED_CA_FILE="$DEMO_ROOT/certs/ca.pem" \
    -DSCRIVORA_SMTP_PORT="$DEMO_SMTP_PORT" \
    -DSCRIVORA_SMTP_QQ=qq.com=127.0.0.1 -DSCRIVORA_SMTP_163=163.com=127.0.0.1 \
    -DSCRIVORA_SMTP_CORP=scrivora.com=127.0.0.1 \
    -DSCRIVORA_KEYRING_SERVICE="$DEMO_KEYRING_SERVICE" >/dev/null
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

# demo_drive <run dir> [driver options]: the headless road over the demo build.
demo_drive() {
  local run="$1"
  shift
  XDG_DATA_HOME="$run/data" build-demo/tools/demo_driver --cid "$DEMO_CID" --email "$DEMO_EMAIL" \
    --code "$DEMO_CODE" --plan "$DEMO_PLAN" --work "$DEMO_WORK" "$@"
}
