#!/usr/bin/env bash
# Installs what is missing, builds, and starts Scrivora Client.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
# Keep whatever build/ was configured with (test.sh turns the tests on); only
# the client itself is needed here.
if [ ! -f build/CMakeCache.txt ]; then configure_program_build; fi
cmake --build build --parallel "$(nproc)" --target scrivora-client
# The credential store and the desktop's notices are reached over the
# session bus. Where there is none (a bare X display, a remote shell), the
# client runs on a bus of its own that ends with it, and with it whatever
# the bus started (the keyring daemon): D-Bus would otherwise start a bus of
# its own accord that outlives the client.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  exec dbus-run-session -- build/scrivora-client
fi
exec build/scrivora-client
