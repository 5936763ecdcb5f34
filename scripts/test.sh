#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with what the tests
# need: a private D-Bus session with an unlocked keyring, a virtual display for
# the GUI tests that want a real X server. The SMTP and HTTPS test servers are
# started by the tests themselves, on 127.0.0.1.
#
# The whole run: the program, its Debian package and the demo's road; the
# lint; the engine's tests under ThreadSanitizer; every test under
# AddressSanitizer and UndefinedBehaviorSanitizer; a short run of every fuzz
# target.
#
#   scripts/test.sh           everything, as CI runs it
#   scripts/test.sh --quick   every test in a plain build, the package and the
#                             demo's check, without the lint, the sanitizers
#                             and the fuzz targets (for a quick local round)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

quick=false
for arg in "$@"; do
  case "$arg" in
    --quick) quick=true ;;
    *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}" \
  "${LINT_PACKAGES[@]}"
# build/ holds the program (the package and the demo come from it), the
# benchmarks and, for the quick round, the test programs. The whole run
# builds and runs the tests once, under the sanitizers below, instead of a
# plain copy of each and a sanitized one: compiling them is the larger part of
# the run.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${COMPILER_CACHE[@]}" \
  -DSCRIVORA_BUILD_TESTS=ON -DSCRIVORA_BUILD_BENCH=ON
if $quick; then
  cmake --build build --parallel "$(nproc)"
else
  cmake --build build --parallel "$(nproc)" --target scrivora-client benchmarks
fi

# Qt wants a private runtime directory; give the tests their own. The data
# home is a fresh one too: the test keyring is made there (so a developer's
# own login keyring is never opened or written), and nothing a test leaves
# lands in the real ~/.local/share.
export XDG_RUNTIME_DIR="$(mktemp -d /tmp/scrivora-test-runtime.XXXXXX)"
export XDG_DATA_HOME="$(mktemp -d /tmp/scrivora-test-data.XXXXXX)"
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"' EXIT

run_tests() {
  dbus-run-session -- bash -c '
    set -e
    # An unlocked login keyring on this private bus, for the credential store.
    eval "$(printf "scrivora-test\n" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    export GNOME_KEYRING_CONTROL
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$1" --output-on-failure --parallel 2 --timeout 300
  ' run_tests "$1"
}

if $quick; then run_tests build; fi

# The Debian package as a user gets it: CPack, lintian (no error allowed),
# then unpacked, its files checked and the program started.
package_started=$SECONDS
if ! package_output=$(scripts/package.sh); then
  printf '%s\n' "$package_output"
  exit 1
fi
printf '%s\n' "$package_output"
deb=$(tail -n 1 <<<"$package_output")
tests/packaging/deb_package_test.sh "$deb"
echo "Package stage: $((SECONDS - package_started)) s"

# The demo's whole road, headless, against its local stand-ins (build-demo/).
demo_started=$SECONDS
scripts/demo.sh --check
echo "Demo stage: $((SECONDS - demo_started)) s"

if $quick; then
  echo "Quick run: the lint, the sanitizer stages and the fuzz targets were skipped."
  exit 0
fi

# Formatting and clang-tidy over the code just built (its compile commands).
lint_started=$SECONDS
scripts/lint.sh
echo "Lint stage: $((SECONDS - lint_started)) s"

# The submission engine's tests once more under ThreadSanitizer, in a build of
# their own that holds only them (the engine_tests program). Any report fails
# the run. Qt and libcurl are not instrumented; should one of them ever raise
# a known false positive, it goes into a commented suppressions file, never
# our own code.
ENGINE_TESTS='FrequencyTable.*:PacingGate.*:LetterAndStatus.*:SubmissionTurn.*:SendRecordOutbox.*:Worker.*:RunStart.*:StopSold.*:ExactlyOnce.*:SentLedgerTurn.*:*KillPoints.*:*ServiceNeverRecords.*:PauseDuringASend.*:ClearCacheFiles.*:*FailureClasses.*:FailuresOutsideTheProtocol.*:MailboxBadDays.*:FullDataDirectory.*:LongRunGate.*'
tsan_started=$SECONDS
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${COMPILER_CACHE[@]}" -DSCRIVORA_TSAN=ON \
  -DSCRIVORA_BUILD_TESTS=ON -DSCRIVORA_BUILD_BENCH=OFF
cmake --build build-tsan --parallel "$(nproc)" --target engine_tests
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/engine_tests --gtest_filter="$ENGINE_TESTS"
echo "ThreadSanitizer stage: $((SECONDS - tsan_started)) s"

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer, built
# with clang in build-san, the folder the fuzz targets share, with the private
# D-Bus session, the keyring, the X server and the offscreen platform. Any report fails the run: undefined behaviour stops
# the program as an address error or a leak does. No report of our own code
# is ever suppressed.
san_started=$SECONDS
configure_sanitizer_build
cmake --build "$SAN_BUILD_DIR" --parallel "$(nproc)" --target core_tests gui_tests
(
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_tests "$SAN_BUILD_DIR"
)
echo "AddressSanitizer and UndefinedBehaviorSanitizer stage: $((SECONDS - san_started)) s"

# Smoke stage: every fuzz target for 20 s, built in the same folder. A crash
# or a broken property fails the run; the input is kept in
# build-san/fuzz-artifacts/.
fuzz_started=$SECONDS
scripts/fuzz.sh 20
echo "Fuzz smoke stage: $((SECONDS - fuzz_started)) s"
