#!/usr/bin/env bash
# Builds the Debian package of Scrivora Client with CPack and checks it with
# lintian: build-package/scrivora-client_<version>_<arch>.deb. Its
# dependencies come from dpkg-shlibdeps; it has no maintainer scripts.
# Prints the package's path last.
#
# The package is built in build-package/, configured afresh from the
# "package" preset every time: the shipped settings (whatever build/ or any
# other folder was configured with never reaches it), Debian's hardening
# flags from dpkg-buildflags, and the refusal of a test environment. Its
# objects come from build/'s through ccache, which compiles with the same
# flags.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
cmake --preset package --fresh >/dev/null
# CPack installs only the program and its compressed manual page and changelog.
cmake --build --preset package --parallel "$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
deb="build-package/scrivora-client_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd build-package && cpack -G DEB >/dev/null)

echo "lintian $deb:"
# Fails on an error; warnings and notes are shown. A hardening tag fails
# too: the flags above are there to prevent exactly those.
status=0
findings=$(lintian --display-info --fail-on error "$deb") || status=$?
if [ -n "$findings" ]; then printf '%s\n' "$findings"; fi
if [ "$status" -ne 0 ]; then
  echo "package: lintian reports an error" >&2
  exit 1
fi
if grep -q ' hardening-' <<<"$findings"; then
  echo "package: lintian finds the program built without Debian's hardening" >&2
  exit 1
fi
echo "$deb"
