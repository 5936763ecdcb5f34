#!/usr/bin/env bash
# Runs N seeds of the simulation of whole runs, in parallel on every core.
#   scripts/simulate.sh N [--seed S]
# --seed S: the first seed (with N = 1, that one history and its whole trace).
# Prints every violation with its seed, the reach of each fault kind, reply
# class, SMTP stage x fault and kill checkpoint, the simulated time, and last
# "simulate: S seeds, V violations"; exits non-zero when V > 0. SIMULATE_JOBS
# caps the number of processes (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${SIMULATION_PROGRAM:-$root/build/tests/simulation}"
count="${1:?usage: simulate.sh N [--seed S]}"; shift
first=1; extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) first="$2"; shift 2 ;;
    *) extra+=("$1"); shift ;;
  esac
done
[ -x "$program" ] || cmake --build "$root/build" --target simulation >/dev/null
if [ "$count" -eq 1 ]; then exec "$program" --seed "$first" "${extra[@]}"; fi
jobs="${SIMULATE_JOBS:-$(nproc)}"; [ "$jobs" -gt "$count" ] && jobs="$count"
out="$(mktemp -d)"; trap 'rm -rf "$out"' EXIT
per=$(( (count + jobs - 1) / jobs )); pids=()
for ((j = 0; j < jobs; j++)); do
  start=$(( first + j * per )); n=$(( per )); end=$(( first + count ))
  [ $(( start + n )) -gt "$end" ] && n=$(( end - start ))
  [ "$n" -le 0 ] && continue
  "$program" --seeds "$n" --first "$start" "${extra[@]}" >"$out/$j.txt" || true &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
cat "$out"/*.txt | grep -a -E '^(violation|trace|  )' || true
cat "$out"/*.txt | awk '
  /^reach / { reach[$2] += $3 }
  /^simulated_seconds / { sim += $2 }
  /^simulate: / { seeds += $2; viol += $4 }
  END {
    for (k in reach) printf "reach %s %d\n", k, reach[k] | "sort"
    close("sort")
    printf "simulated time: %.1f days\n", sim / 86400
    printf "simulate: %d seeds, %d violations\n", seeds, viol
    exit (viol > 0)
  }'
