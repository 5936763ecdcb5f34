#!/usr/bin/env bash
# The Debian package as a user's machine gets it (scripts/test.sh runs this
# after scripts/package.sh):
#
#   tests/packaging/deb_package_test.sh build/scrivora-client_1.0.8_amd64.deb
#
# Unpacks it with dpkg-deb into a temporary folder, checks its control data
# and exactly which files it installs, validates the desktop entry and the
# AppStream file as installed, and starts the unpacked program on Qt's
# offscreen platform until its main window is painted.
set -euo pipefail
deb="$1"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d /tmp/scrivora-deb-test.XXXXXX)"
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Control data: name, version, dependencies worked out by dpkg-shlibdeps,
# and no maintainer scripts.
[ "$(dpkg-deb -f "$deb" Package)" = scrivora-client ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.8 ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 libqt6network6 libcurl4 libqt6keychain1 qt6-qpa-plugins; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
dpkg-deb -e "$deb" "$tmp/control"
[ "$(ls "$tmp/control" | sort | tr '\n' ' ')" = "control md5sums " ] ||
  fail "control members: $(ls "$tmp/control" | tr '\n' ' ')"

# Exactly these files, and nothing else.
dpkg-deb -x "$deb" "$tmp/root"
expected="$(cat <<'LIST'
usr/bin/scrivora-client
usr/share/applications/com.scrivora.Client.desktop
usr/share/doc/scrivora-client/changelog.gz
usr/share/doc/scrivora-client/copyright
usr/share/icons/hicolor/128x128/apps/com.scrivora.Client.png
usr/share/icons/hicolor/16x16/apps/com.scrivora.Client.png
usr/share/icons/hicolor/256x256/apps/com.scrivora.Client.png
usr/share/icons/hicolor/32x32/apps/com.scrivora.Client.png
usr/share/icons/hicolor/48x48/apps/com.scrivora.Client.png
usr/share/icons/hicolor/64x64/apps/com.scrivora.Client.png
usr/share/man/man1/scrivora-client.1.gz
usr/share/metainfo/com.scrivora.Client.metainfo.xml
LIST
)"
actual="$(cd "$tmp/root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] || fail "installed files differ:
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true)"
[ -x "$tmp/root/usr/bin/scrivora-client" ] || fail "the program is not executable"

desktop-file-validate "$tmp/root/usr/share/applications/com.scrivora.Client.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/com.scrivora.Client.metainfo.xml" >/dev/null ||
  fail "AppStream file"
/usr/bin/python3 -I "$here/icon_files_test.py" --hicolor "$tmp/root/usr/share/icons/hicolor" || fail "icons"
if ldd "$tmp/root/usr/bin/scrivora-client" | grep -q 'not found'; then
  fail "unresolved libraries: $(ldd "$tmp/root/usr/bin/scrivora-client" | grep 'not found')"
fi

# The unpacked program starts and its main window exists: Qt's own painting
# log reports the window synced to its backing store. Nothing is stored in
# the fresh data home, so it asks no service.
mkdir -p "$tmp/data" "$tmp/runtime"
chmod 700 "$tmp/runtime"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=qt.widgets.painting=true \
  XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime" \
  "$tmp/root/usr/bin/scrivora-client" 2>"$tmp/client.log" &
client_pid=$!
built=false
for _ in $(seq 300); do
  if grep -q '^qt.widgets.painting: Syncing .* of TougaoWindow' "$tmp/client.log"; then
    built=true
    break
  fi
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
if ! $built || ! kill -0 "$client_pid" 2>/dev/null; then
  fail "the unpacked program did not paint its window:
$(grep -v '^qt\.' "$tmp/client.log")"
fi
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
client_pid=

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "package test passed: $deb"
