#!/usr/bin/env bash
# The Debian package as a user's machine gets it (scripts/test.sh runs this
# after scripts/package.sh):
#
#   tests/packaging/deb_package_test.sh build-package/scrivora-client_1.0.8_amd64.deb
#
# Unpacks it with dpkg-deb into a temporary folder, checks its control data,
# exactly which files it installs and the settings compiled into the
# program, validates the desktop entry and the AppStream file as installed,
# and starts the unpacked program on a virtual X server (xvfb-run) until its
# main window is painted; that window's class must be the one the desktop
# entry names.
set -euo pipefail
deb="$1"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d /tmp/scrivora-deb-test.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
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
expected="$(grep -v '^#' "$here/installed_files.txt" | sed 's|^|usr/|' | LC_ALL=C sort)"
actual="$(cd "$tmp/root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"
[ -x "$tmp/root/usr/bin/scrivora-client" ] || fail "the program is not executable"

desktop-file-validate "$tmp/root/usr/share/applications/com.scrivora.Client.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/com.scrivora.Client.metainfo.xml" >/dev/null ||
  fail "AppStream file"
/usr/bin/python3 -I "$here/icon_files_test.py" --hicolor "$tmp/root/usr/share/icons/hicolor" || fail "icons"
if ldd "$tmp/root/usr/bin/scrivora-client" | grep -q 'not found'; then
  fail "unresolved libraries: $(ldd "$tmp/root/usr/bin/scrivora-client" | grep 'not found')"
fi

# The shipped settings, whatever build folder the package was made beside:
# the service and web pages of the real site, the program's own keyring
# entry and no certificate authority of its own. (The mail-server rows are
# compiled into the code itself, not kept as text.)
program="$tmp/root/usr/bin/scrivora-client"
urls="$(grep -aoE 'https?://[[:alnum:]./_:-]+' "$program" | LC_ALL=C sort -u | tr '\n' ' ')"
[ "$urls" = "https://api.scrivora.com https://www.scrivora.com https://www.scrivora.com/help/mail-auth-code " ] ||
  fail "the program's web addresses: $urls"
texts="$(tr '\0' '\n' <"$program")"
grep -aqx ScrivoraClient <<<"$texts" || fail "the program lacks its keyring entry's name"
if grep -aE '\.pem$|^ScrivoraClient[A-Za-z]+$' <<<"$texts"; then
  fail "the program carries a setting of a test or demo build (above)"
fi

# The unpacked program starts on an X server as on a user's desktop, and its
# window's class (WM_CLASS) is the one the desktop entry names, so a dock or
# task bar shows the window as the launcher's and not as an unknown program.
startup_class="$(sed -n 's/^StartupWMClass=//p' "$tmp/root/usr/share/applications/com.scrivora.Client.desktop")"
[ -n "$startup_class" ] || fail "the desktop entry names no StartupWMClass"
if window_class="$(xvfb-run -a -s "-screen 0 1280x1024x24" "$here/window_class.sh" "$program" "$tmp/run")"; then
  [ "${window_class#* }" = "$startup_class" ] ||
    fail "the window's WM_CLASS is \"$window_class\", the desktop entry's StartupWMClass \"$startup_class\""
else
  fail "the unpacked program's window"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "package test passed: $deb"
