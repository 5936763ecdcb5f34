# Shared by the scripts: package lists, installing what is missing, and the
# build folders. Each build folder is a preset of CMakePresets.json (build/
# is "default"); the presets compile through ccache.

# Qt's Chinese translation of its own texts is built into the program.
BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev nlohmann-json3-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  dpkg-dev
)
# Every build of the scripts compiles through ccache, kept in build-ccache/
# unless CCACHE_DIR names another. Paths are hashed relative to the checkout
# and the build folder does not count, so the demo's and the package's builds
# (build-demo/, build-package/), which compile the sources of build/ with the
# same flags (Debian's hardening flags, dpkg-buildflags in dpkg-dev), take
# their objects from the cache instead of compiling them again.
export CCACHE_DIR="${CCACHE_DIR:-$PWD/build-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The test programs (and the sanitizer builds' libraries) compile with
# precompiled headers, which ccache caches only when told so.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
# For a build configured without a preset.
COMPILER_CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# QtKeychain loads libsecret at run time to reach the Secret Service; without
# it the authorization code cannot be kept between runs. dbus-run-session
# (dbus-daemon) gives the client a session bus where there is none.
RUN_PACKAGES=(fonts-noto-cjk fonts-lato libsecret-1-0 dbus-daemon)
# The lint uses clang's format and tidy tools.
LINT_PACKAGES=(clang-format clang-tidy)
# python3-pil makes the reference of the logo's scaling; desktop-file-utils
# and appstream check the desktop entry and the AppStream file; at-spi2-core
# (its bus launcher) and python3-gi (Gio, for the reader) let the accessibility
# test read the window through AT-SPI.
TEST_PACKAGES=(xvfb xauth libxcb1-dev gnome-keyring libsecret-1-0 dbus dbus-x11 python3 python3-aiosmtpd openssl
  fonts-noto-cjk fonts-lato python3-pil desktop-file-utils appstream
  x11-utils git at-spi2-core python3-gi)
# scripts/package.sh: dpkg-shlibdeps (in dpkg-dev) works out the package's
# dependencies; lintian checks the package.
PACKAGE_PACKAGES=(dpkg-dev lintian)
# The tests' IMAP server: Debian's Dovecot, run by the tests themselves on a
# loopback port (install_unstarted_server).
IMAP_TEST_PACKAGES=(dovecot-imapd)
# The address and undefined-behaviour sanitizer build and the fuzz targets
# (which share it) need clang, its sanitizer runtimes (a package of their own,
# only recommended by clang) and libFuzzer.
SANITIZER_PACKAGES=(clang libclang-rt-14-dev libfuzzer-14-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages that are not installed yet; quick when all are there.
install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Installs server packages the tests start on their own, without letting the
# package start or enable the system's service: on a developer's desktop
# dovecot-imapd would otherwise serve IMAP on 143/993 to the system's users.
# A policy-rc.d that refuses every start stands for the install (the one
# already there, if any, is put back after), and the services are disabled.
install_unstarted_server() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing without starting: ${missing[*]}"
  local policy=/usr/sbin/policy-rc.d kept=""
  if [ -e "$policy" ]; then
    kept="$(mktemp)"
    as_root cp -p "$policy" "$kept"
  fi
  printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
  as_root chmod 755 "$policy"
  local status=0
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if [ -n "$kept" ]; then
    as_root cp -p "$kept" "$policy"
    rm -f "$kept"
  else
    as_root rm -f "$policy"
  fi
  if command -v systemctl >/dev/null 2>&1; then
    as_root systemctl disable dovecot.service dovecot.socket >/dev/null 2>&1 || true
  fi
  if command -v update-rc.d >/dev/null 2>&1 && [ -e /etc/init.d/dovecot ]; then
    as_root update-rc.d dovecot disable >/dev/null 2>&1 || true
  fi
  return $status
}

# The build folder the sanitizer tests and the fuzz targets share, so the
# instrumented libraries are compiled once: clang, AddressSanitizer with
# UndefinedBehaviorSanitizer, coverage for libFuzzer (preset "sanitize").
SAN_BUILD_DIR=build-san
configure_sanitizer_build() {
  cmake --preset sanitize
}

# build/ for running the program when it has not been configured yet: the
# default preset without the tests and benchmarks (their packages are
# scripts/test.sh's), so the program's objects are the ones test.sh builds.
configure_program_build() {
  cmake --preset default -DSCRIVORA_BUILD_TESTS=OFF -DSCRIVORA_BUILD_BENCH=OFF
}
