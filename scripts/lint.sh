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
  cmake --preset default
fi
mapfile -t tidy_sources < <(git ls-files -- 'src/*.cpp')
tidy_logs="build/clang-tidy"
rm -rf "$tidy_logs"
mkdir -p "$tidy_logs"
# One clang-tidy per source file, as many at once as there are cores; each
# writes its findings to a log of its own, so nothing interleaves.
printf '%s\n' "${tidy_sources[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'clang-tidy -p build --quiet "$1" >"$2/$(echo "$1" | tr / _).log" 2>&1 || echo "$1" >>"$2/failed"' \
  tidy {} "$tidy_logs"
if [ -f "$tidy_logs/failed" ]; then
  while read -r file; do
    echo "---- $file"
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$tidy_logs/$(echo "$file" | tr / _).log"
  done <"$tidy_logs/failed"
  echo "clang-tidy: findings in $(wc -l <"$tidy_logs/failed") of ${#tidy_sources[@]} files of src/"
  exit 1
fi
echo "clang-tidy: ${#tidy_sources[@]} files of src/ clean"
