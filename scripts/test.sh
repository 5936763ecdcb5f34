#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with what the tests
# need: a private D-Bus session with an unlocked keyring, a virtual display for
# the GUI tests that want a real X server. The SMTP and HTTPS test servers are
# started by the tests themselves, on 127.0.0.1.
#
# The whole run: the program, its Debian package, a clean clone built and
# installed with Unix Makefiles, and the demo's road; the lint; the engine's
# tests under ThreadSanitizer; every test under AddressSanitizer and
# UndefinedBehaviorSanitizer; a short run of every fuzz target. Each build
# folder is a preset of CMakePresets.json.
#
#   scripts/test.sh           everything, as CI runs it, ending with a table of
#                             every stage's seconds against its budget
#   scripts/test.sh --quick   every test in a plain build, the package, the
#                             Makefile build and the demo's check, without the
#                             lint, the sanitizers and the fuzz targets (for a
#                             quick local round)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
. scripts/lib/stages.sh

quick=false
for arg in "$@"; do
  case "$arg" in
    --quick) quick=true ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

# The stage table comes at the end of every run, also of one that failed.
test_runtime_dir=
test_data_home=
finish() {
  local status=$?
  if [ -n "$test_runtime_dir" ]; then rm -rf "$test_runtime_dir" "$test_data_home"; fi
  if [ "$status" -ne 0 ]; then stage_table failed; else stage_table; fi
}
trap finish EXIT

stage_begin "Package installs" 180
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" \
  "${LINT_PACKAGES[@]}"
install_unstarted_server "${IMAP_TEST_PACKAGES[@]}"
# build/ (preset "default") holds the program, the benchmarks and, for the
# quick round, the test programs; the package, the demo and the Makefile
# build below take the program's objects from it through ccache. The whole
# run builds and runs the tests once, under the sanitizers below, instead of
# a plain copy of each and a sanitized one: compiling them is the larger part
# of the run.
stage_begin "Build" 330
cmake --preset default
if $quick; then
  cmake --build build --parallel "$(nproc)"
else
  # The program, the benchmarks, and every library linked whole against
  # only its own floors (cmake/ScrivoraModules.cmake): an upward call fails
  # the build here.
  cmake --build build --parallel "$(nproc)" --target scrivora-client benchmarks layer_checks
fi

# Qt wants a private runtime directory; give the tests their own. The data
# home is a fresh one too: the test keyring is made there (so a developer's
# own login keyring is never opened or written), and nothing a test leaves
# lands in the real ~/.local/share.
test_runtime_dir="$(mktemp -d /tmp/scrivora-test-runtime.XXXXXX)"
test_data_home="$(mktemp -d /tmp/scrivora-test-data.XXXXXX)"
export XDG_RUNTIME_DIR="$test_runtime_dir" XDG_DATA_HOME="$test_data_home"
# The tests' throw-away certificates, made once for the whole run instead of
# once per test process (tests/support/test_certificates.h).
export SCRIVORA_TEST_CERTIFICATES="$test_runtime_dir/certificates"
mkdir -p "$SCRIVORA_TEST_CERTIFICATES"
chmod 700 "$XDG_RUNTIME_DIR"

# run_tests <test preset>: ctest over that preset's build folder.
run_tests() {
  dbus-run-session -- bash -c '
    set -e
    # An unlocked login keyring on this private bus, for the credential store.
    eval "$(printf "scrivora-test\n" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    export GNOME_KEYRING_CONTROL
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset "$1" --parallel 2
  ' run_tests "$1"
}

if $quick; then
  stage_begin "Tests" 300
  run_tests default
fi

# The Debian package as a user gets it: built afresh in build-package/,
# CPack, lintian (no error and no hardening tag allowed), then unpacked, its
# files checked and the program started.
stage_begin "Package" 30
if ! package_output=$(scripts/package.sh); then
  printf '%s\n' "$package_output"
  exit 1
fi
printf '%s\n' "$package_output"
deb=$(tail -n 1 <<<"$package_output")
tests/packaging/deb_package_test.sh "$deb"

# CMake's default generator (Unix Makefiles) on a clean clone, through to
# the install target.
stage_begin "Makefile build" 30
tests/packaging/plain_build_test.sh

# The demo's whole road, headless, against its local stand-ins (build-demo/).
stage_begin "Demo" 40
scripts/demo.sh --check

if $quick; then
  echo "Quick run: the lint, the sanitizer stages and the fuzz targets were skipped."
  exit 0
fi

# Formatting and clang-tidy over the code just built (its compile commands).
stage_begin "Lint" 60
scripts/lint.sh

# The submission engine's tests once more under ThreadSanitizer, in a build of
# their own that holds only them (the engine_tests program, preset "tsan";
# ctest takes them by their label "engine"). Any report fails the run. Qt
# and libcurl are not instrumented; should one of them ever raise a known
# false positive, it goes into a commented suppressions file, never our own
# code.
stage_begin "ThreadSanitizer" 330
cmake --preset tsan
cmake --build --preset engine --parallel "$(nproc)"
ctest --preset engine --parallel 2

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, built
# with clang in build-san, the folder the fuzz targets share, with the private
# D-Bus session, the keyring, the X server and the offscreen platform. Any report fails the run: undefined behaviour stops
# the program as an address error or a leak does. No report of our own code
# is ever suppressed.
stage_begin "AddressSanitizer and UndefinedBehaviorSanitizer" 720
configure_sanitizer_build
cmake --build --preset sanitize-tests --parallel "$(nproc)"
# The sanitizers' options are the test preset's.
run_tests sanitize

# Smoke stage: every fuzz target for 20 s, built in the same folder. A crash
# or a broken property fails the run; the input is kept in
# build-san/fuzz-artifacts/.
stage_begin "Fuzz smoke" 140
scripts/fuzz.sh 20
