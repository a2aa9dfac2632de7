#!/usr/bin/env bash
# The photo picker over a phone's library: COUNT 16-Mpx JPEGs (default 3000) made in a temporary
# folder, shown by bench_PickerBench and scrolled through to the last, under /usr/bin/time; the
# folder is removed after. Prints the bench's figures and the peak resident set seen from outside
# (targets: the first screen's thumbnails within a second, the peak within 150 MB).
#   bench/picker-memory.sh [COUNT] [DISTINCT]   (after: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-3000}
distinct=${2:-24}
bench=${BENCH_BIN:-build/bench/bench/bench_PickerBench}  # another build of the bench, to compare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OVIDRA_RESOURCES=$PWD/resources

"$bench" --make "$work/photos" "$count" "$distinct"
/usr/bin/time -f '%M' -o "$work/peak" "$bench" "$work/photos"
awk '{ printf "peak resident set (from outside): %.1f MB\n", $1 / 1024 }' "$work/peak"
