#!/usr/bin/env bash
# Headless start to the first drawn frame, as a whole process: `ovidra --headless` with a script
# that only shoots the first frame, against bench_BlankFrame drawing that same frame with the same
# libraries. Prints the mean of each over N runs and their ratio (target: within 1.2).
#   bench/startup.sh [N]     (after: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
bin=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'shot first\n' >"$work/script.txt"
export OVIDRA_RESOURCES=$PWD/resources
# One run first so both start from warm caches, and to get the frame the blank program draws.
"$bin/src/ovidra" --headless --data "$work/data0" --script "$work/script.txt" --shots "$work/shots" >/dev/null
mean() {  # mean wall seconds of N runs of the command
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; done
  end=$(date +%s.%N)
  echo "($end - $start) / $runs" | bc -l
}
app=$(mean bash -c "rm -rf '$work/data'; '$bin/src/ovidra' --headless --data '$work/data' --script '$work/script.txt' --shots '$work/shots'")
blank=$(mean bash -c "rm -rf '$work/data'; '$bin/bench/bench_BlankFrame' '$work/shots/first.png' '$work/blank.png'")
printf 'headless start to first frame: %.1f ms\nblank program, same frame:     %.1f ms\nratio: %.2f\n' \
  "$(echo "$app * 1000" | bc -l)" "$(echo "$blank * 1000" | bc -l)" "$(echo "$app / $blank" | bc -l)"
