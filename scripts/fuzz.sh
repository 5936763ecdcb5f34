#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-san/) and runs each for SECONDS
# (default 60), as many at once as there are cores. Prints executions and
# crashes per target; exits non-zero when any target crashed or broke one
# of its properties.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 20 smtp_reply
#
# FUZZ_RUNS=N also stops a target after N executions, whichever comes first;
# FUZZ_JOBS=N runs N targets at once (1: one after another).
#
# Each target starts from its committed seeds (fuzz/corpus/<target>) and the
# inputs earlier runs found (build-san/fuzz-corpus/<target>, kept between
# runs). A crashing input is saved as build-san/fuzz-artifacts/<target>/crash-*;
# `build-san/fuzz/fuzz_<target> <that file>` runs it again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh

seconds="${1:-60}"
shift || true
# The same list fuzz/CMakeLists.txt builds.
mapfile -t all_targets < <(grep -E '^[a-z_]+$' fuzz/targets.txt)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
for target in "${targets[@]}"; do
  if ! printf '%s\n' "${all_targets[@]}" | grep -qx -- "$target"; then
    echo "fuzz: no target named '$target'; fuzz/targets.txt lists: ${all_targets[*]}" >&2
    exit 2
  fi
done

install_missing "${BUILD_PACKAGES[@]}" "${SANITIZER_PACKAGES[@]}"
configure_sanitizer_build
fuzz_binaries=()
for target in "${targets[@]}"; do fuzz_binaries+=("fuzz_$target"); done
cmake --build "$SAN_BUILD_DIR" --parallel "$(nproc)" --target "${fuzz_binaries[@]}"

# A leak or any undefined behaviour is a finding; the diagnostic log of the
# program stays muted inside the targets.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# run_target <target>: one target for the given time; its line of the table
# goes to $results/<target>, its failure to $results/<target>.failed.
run_target() {
  local target="$1"
  local work="$SAN_BUILD_DIR/fuzz-corpus/$target"
  local artifacts="$SAN_BUILD_DIR/fuzz-artifacts/$target"
  local log="$SAN_BUILD_DIR/fuzz-logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  local runs_option=()
  if [ -n "${FUZZ_RUNS:-}" ]; then runs_option=(-runs="$FUZZ_RUNS"); fi
  count_findings() { find "$artifacts" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l; }
  local findings_before started status=0 elapsed executions crashes
  findings_before=$(count_findings)
  started=$SECONDS
  # A hung target is stopped a minute after its time is up; one input that
  # takes more than 25 s counts as a failure of its own.
  timeout --kill-after=10 "$((seconds + 60))" "$SAN_BUILD_DIR/fuzz/fuzz_$target" \
    -max_total_time="$seconds" "${runs_option[@]}" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  elapsed=$((SECONDS - started))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$executions" ]; then
    # A run that ended in a crash prints no final statistics; take its last count.
    executions=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  fi
  crashes=$(($(count_findings) - findings_before))
  if [ "$status" -ne 0 ]; then
    [ "$crashes" -eq 0 ] && crashes=1
    {
      echo "---- $target failed (exit $status); the end of $log:"
      tail -n 40 "$log"
    } >"$results/$target.failed"
  fi
  printf '%-16s %12s %8s %8s\n' "$target" "${executions:-0}" "$elapsed" "$crashes" >"$results/$target"
}

# As many targets at once as there are cores (FUZZ_JOBS=1 for one after
# another); each libFuzzer run uses one.
jobs="${FUZZ_JOBS:-$(nproc)}"
results="$SAN_BUILD_DIR/fuzz-results"
rm -rf "$results"
mkdir -p "$results"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  if [ -f "$results/$target.failed" ]; then
    failed=1
    cat "$results/$target.failed"
  fi
done
printf '%-16s %12s %8s %8s\n' target executions seconds crashes
for target in "${targets[@]}"; do cat "$results/$target"; done
exit "$failed"
