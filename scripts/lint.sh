#!/usr/bin/env bash
# The formatting and lint habit: clang-format over src, tests, bench and fuzz
# must change nothing, and clang-tidy over src/ (checks in .clang-tidy) must
# find nothing. clang-tidy reads the compile commands of build/, which is
# configured first when it is not.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${LINT_PACKAGES[@]}"

mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'fuzz/*.cpp' 'fuzz/*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files as formatted"

if [ ! -f build/compile_commands.json ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
mapfile -t tidy_sources < <(git ls-files -- 'src/*.cpp')
run-clang-tidy -p build -quiet -j "$(nproc)" "${tidy_sources[@]/#/$PWD/}" >build/clang-tidy.log 2>&1 || {
  grep -E 'error:|warning:' -A3 build/clang-tidy.log | head -n 200
  echo "clang-tidy: findings above (whole output in build/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: ${#tidy_sources[@]} files of src/ clean"
