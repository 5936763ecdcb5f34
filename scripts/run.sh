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
exec build/scrivora-client
