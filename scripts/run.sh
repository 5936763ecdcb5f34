#!/usr/bin/env bash
# Installs what is missing, builds, and starts Scrivora Client.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
if [ -f build/CMakeCache.txt ]; then
  # Keep whatever the build folder was configured with (test.sh turns the
  # tests on); only the client itself is needed here.
  cmake --build build --parallel "$(nproc)" --target scrivora-client
else
  configure_and_build build -DSCRIVORA_BUILD_TESTS=OFF -DSCRIVORA_BUILD_BENCH=OFF
fi
exec build/scrivora-client
