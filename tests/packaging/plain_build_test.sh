#!/usr/bin/env bash
# The build a newcomer tries first, on a clean clone of the committed tree:
# `cmake -S . -B build` with CMake's default generator (Unix Makefiles), and
# `cmake --build build --target install` into a scratch DESTDIR, which must
# then hold exactly the files of installed_files.txt. scripts/test.sh runs
# it after build/ is built:
#
#   tests/packaging/plain_build_test.sh
#
# The clone compiles through the scripts' ccache with build/'s flags (the
# tests and benchmarks off, Debian's hardening flags on), so it takes the
# program's objects from there instead of compiling them again; nothing
# else is set.
set -euo pipefail
cd "$(dirname "$0")/../.."
checkout="$PWD"
here="$checkout/tests/packaging"
tmp="$(mktemp -d /tmp/scrivora-plain-build.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

git clone --quiet "$checkout" "$tmp/clone"
cd "$tmp/clone"
# Paths relative to the clone, as the checkout's builds hash them relative
# to the checkout.
export CCACHE_DIR="${CCACHE_DIR:-$checkout/build-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The default generator is CMake's own choice unless CMAKE_GENERATOR says otherwise.
if ! env -u CMAKE_GENERATOR cmake -S . -B build -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DSCRIVORA_BUILD_TESTS=OFF -DSCRIVORA_BUILD_BENCH=OFF -DSCRIVORA_DEBIAN_BUILDFLAGS=ON >"$tmp/configure.log" 2>&1; then
  cat "$tmp/configure.log"
  echo "FAILED: the plain configure" >&2
  exit 1
fi
generator="$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' build/CMakeCache.txt)"
if [ "$generator" != "Unix Makefiles" ]; then
  echo "FAILED: configured for \"$generator\", not CMake's default Unix Makefiles" >&2
  exit 1
fi
if ! DESTDIR="$tmp/root" cmake --build build --parallel "$(nproc)" --target install >"$tmp/build.log" 2>&1; then
  tail -n 40 "$tmp/build.log"
  echo "FAILED: the plain build and install" >&2
  exit 1
fi

expected="$(grep -v '^#' "$here/installed_files.txt" | sed 's|^|usr/local/|' | LC_ALL=C sort)"
actual="$(cd "$tmp/root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$actual" != "$expected" ]; then
  echo "FAILED: the install holds other files:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
[ -x "$tmp/root/usr/local/bin/scrivora-client" ] || { echo "FAILED: the program is not executable" >&2; exit 1; }
echo "Makefile build test passed: $(grep -c . <<<"$actual") files installed from a clean clone"
