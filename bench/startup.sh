#!/usr/bin/env bash
# Start to the first frame, for a first start (a fresh data folder: the boot guide) and for a
# returning user (this version's guide already seen: the home screen with its city button):
# `ovidra --headless` with a script that only shoots the first frame, against bench_LeanFrame, the
# floor: fontconfig, pango and cairo drawing one frame of the same size with a line of Chinese in
# the same pinned fonts, written the same way (no kit, no desktop library). bench_FirstFrameClock
# times each from its start until its frame's file is written and closed: what the program does
# after that, and the making of the data folder before it, are outside the timing. Runs them in N
# rounds of pairs, one right after the other (which goes first alternates), so that both see the
# same machine load, and prints the median of each, and the median and the middle half of the
# pairs' ratios (target: within 1.5 for both). Given OTHER, another build of the app (or a script
# that runs one, say with a switch set), the pairs are the app against OTHER instead of the floor,
# started the same way: an A/B of a change, the ratio the app's time over OTHER's.
#   bench/startup.sh [N] [OTHER]     (after: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
other=${2:-}
bin=build/bench
ovidra=${OVIDRA_BIN:-$bin/src/ovidra}  # another build of the app, to compare
clock=$bin/bench/bench_FirstFrameClock
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'shot first\n' >"$work/script.txt"
export OVIDRA_RESOURCES=$PWD/resources
source bench/lib/pairs.sh

# The returning user's folder holds this build's version in its settings, as the guide leaves them,
# and what a run on the home screen leaves (the city found and kept).
"$ovidra" --headless --data "$work/fresh0" --script "$work/script.txt" --shots "$work/fresh-shots" >/dev/null
cp -r "$work/fresh0" "$work/returning"
rm -f "$work/returning/ovidra.lock"
returning_settings "$work/returning"
"$ovidra" --headless --data "$work/returning" --script "$work/script.txt" --shots "$work/returning-shots" >/dev/null
rm -f "$work/returning/ovidra.lock"

app() {  # app KIND [PROGRAM]: microseconds to its first frame, in a data folder made before the clock starts
  rm -rf "$work/data"
  if [[ $1 == returning ]]; then cp -r "$work/returning" "$work/data"; else mkdir "$work/data"; fi
  "$clock" "$work/shots/first.png" \
    "${2:-$ovidra}" --headless --data "$work/data" --script "$work/script.txt" --shots "$work/shots" 2>/dev/null
}
lean() {  # lean KIND: the floor, or OTHER
  if [[ -n $other ]]; then
    app "$1" "$other"
  else
    "$clock" "$work/lean/frame.png" "$bin/bench/bench_LeanFrame" "$OVIDRA_RESOURCES/fonts/fonts.conf" "$work/lean/frame.png"
  fi
}

# One run of each first so that all start from warm caches.
app fresh >/dev/null
lean fresh >/dev/null
for kind in fresh returning; do : >"$work/$kind.pairs"; done
for ((i = 0; i < runs; i++)); do
  for kind in fresh returning; do
    if ((i % 2)); then
      b=$(lean "$kind")
      a=$(app "$kind")
    else
      a=$(app "$kind")
      b=$(lean "$kind")
    fi
    echo "$a $b" >>"$work/$kind.pairs"
  done
done
floor=$([[ -n $other ]] && echo "other ($other):" || echo "floor (bench_LeanFrame):    ")
pairs_report "first start (boot guide)" "$floor" "$work/fresh.pairs"
pairs_report "returning user" "$floor" "$work/returning.pairs"
