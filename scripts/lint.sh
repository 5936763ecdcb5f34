#!/usr/bin/env bash
# The formatting and lint habit: clang-format over src, tests, bench and fuzz
# must change nothing, no include of src/ may cross the floors of the
# module.cmake links (scripts/include_check.py), and clang-tidy over src/
# (checks in .clang-tidy) must find nothing. clang-tidy reads the compile
# commands of build/, which is configured first when it is not; files found
# clean before, with nothing they depend on changed, are not checked again
# (see below).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${LINT_PACKAGES[@]}"

mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'fuzz/*.cpp' 'fuzz/*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files as formatted"

# Includes point down: each file of src/ includes only headers of its own
# library and of those its module.cmake links reach.
python3 scripts/include_check.py src

if [ ! -f build/compile_commands.json ]; then
  cmake --preset default
fi
mapfile -t tidy_sources < <(git ls-files -- 'src/*.cpp')
tidy_logs="build/clang-tidy"
rm -rf "$tidy_logs"
mkdir -p "$tidy_logs"

# clang-tidy takes seconds a file (the headers of Qt and nlohmann/json are
# read again for each), most of the lint's time. A file is checked again
# only when something its verdict depends on changed since a run found it
# clean: scripts/lint-clean.txt keeps the keys of the files found clean
# (scripts/lint_keys.py says what goes into a key), and is written anew by
# every run. Commit it with the change, and the next machine checks only
# what the change touched.
clean_list="scripts/lint-clean.txt"
# The dependency records the keys are made from are those of the last build.
cmake --build build --target scrivora-client >/dev/null
python3 scripts/lint_keys.py build "${tidy_sources[@]}" >"$tidy_logs/keys"
to_check=()
while read -r key file; do
  if [ "$key" = "-" ] || ! grep -qxF "$key" "$clean_list" 2>/dev/null; then to_check+=("$file"); fi
done <"$tidy_logs/keys"
echo "clang-tidy: ${#to_check[@]} of ${#tidy_sources[@]} files of src/ changed since they were found clean"

# One clang-tidy per source file, as many at once as there are cores; each
# writes its findings to a log of its own, so nothing interleaves.
if [ ${#to_check[@]} -gt 0 ]; then
  printf '%s\n' "${to_check[@]}" | xargs -P "$(nproc)" -I{} sh -c \
    'clang-tidy -p build --quiet "$1" >"$2/$(echo "$1" | tr / _).log" 2>&1 || echo "$1" >>"$2/failed"' \
    tidy {} "$tidy_logs"
fi

# The keys of every file that is clean now, and of nothing else.
while read -r key file; do
  if [ "$key" != "-" ] && ! grep -qxF "$file" "$tidy_logs/failed" 2>/dev/null; then echo "$key"; fi
done <"$tidy_logs/keys" | LC_ALL=C sort -u >"$tidy_logs/clean"
{
  echo "# Keys of the source files clang-tidy found clean (scripts/lint.sh); written by every lint run."
  cat "$tidy_logs/clean"
} >"$clean_list.new"
if ! cmp -s "$clean_list.new" "$clean_list"; then
  mv "$clean_list.new" "$clean_list"
  echo "clang-tidy: $clean_list updated; commit it with the change"
else
  rm -f "$clean_list.new"
fi

if [ -f "$tidy_logs/failed" ]; then
  while read -r file; do
    echo "---- $file"
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$tidy_logs/$(echo "$file" | tr / _).log"
  done <"$tidy_logs/failed"
  echo "clang-tidy: findings in $(wc -l <"$tidy_logs/failed") of ${#tidy_sources[@]} files of src/"
  exit 1
fi
echo "clang-tidy: ${#tidy_sources[@]} files of src/ clean"
