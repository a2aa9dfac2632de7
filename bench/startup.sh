#!/usr/bin/env bash
# Headless start to the first drawn frame, as a whole process: `ovidra --headless` with a script
# that only shoots the first frame, against bench_BlankFrame drawing that same frame with the same
# libraries. Runs them in N pairs, one right after the other, so that both see the same machine
# load, and prints the median of each and the median of the pairs' ratios (target: within 1.2).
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

seconds() {  # wall seconds of one run of the command
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
app() {
  rm -rf "$work/data"
  "$bin/src/ovidra" --headless --data "$work/data" --script "$work/script.txt" --shots "$work/shots"
}
blank() { "$bin/bench/bench_BlankFrame" "$work/shots/first.png" "$work/blank.png"; }

: >"$work/pairs"
for ((i = 0; i < runs; i++)); do
  # Which of the two goes first alternates, so neither always follows the other's cache effects.
  if ((i % 2)); then
    b=$(seconds blank)
    a=$(seconds app)
  else
    a=$(seconds app)
    b=$(seconds blank)
  fi
  echo "$a $b" >>"$work/pairs"
done
awk '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
  END {
    printf "headless start to first frame: %.1f ms (median of %d)\n", median(a, n) / 1000, n
    printf "blank program, same frame:     %.1f ms\n", median(b, n) / 1000
    printf "ratio: %.2f (median of the pairs; the middle half from %.2f to %.2f)\n", median(r, n), r[int(n / 4) + 1], r[int(3 * n / 4)]
  }' "$work/pairs"
