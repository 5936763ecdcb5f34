#!/usr/bin/env bash
# Builds the Debian package of Scrivora Client with CPack and checks it with
# lintian: build/scrivora-client_<version>_<arch>.deb. Its dependencies come
# from dpkg-shlibdeps; it has no maintainer scripts. Prints the package's path
# last.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
if [ -f build/CMakeCache.txt ]; then
  # Whatever build/ was configured with; CPack installs only the program and
  # its compressed manual page and changelog.
  cmake --build build --parallel "$(nproc)" --target scrivora-client scrivora_compressed_docs
else
  configure_and_build build -DSCRIVORA_BUILD_TESTS=OFF -DSCRIVORA_BUILD_BENCH=OFF
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
deb="build/scrivora-client_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd build && cpack -G DEB >/dev/null)
echo "lintian $deb:"
# Fails on an error; warnings and notes are shown.
lintian --display-info --fail-on error "$deb"
echo "$deb"
