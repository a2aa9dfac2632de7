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

# The returning user's folder holds this build's version in its settings, as the guide leaves them,
# and what a run on the home screen leaves (the city found and kept).
"$ovidra" --headless --data "$work/fresh0" --script "$work/script.txt" --shots "$work/fresh-shots" >/dev/null
version=$(sed -n 's/^project(Ovidra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
build=$(sed -n 's/^OVIDRA_BUILD_NUMBER:STRING=//p' "$bin/CMakeCache.txt")
cp -r "$work/fresh0" "$work/returning"
rm -f "$work/returning/ovidra.lock"
sed -i "s/\"values\":{/\"values\":{\"kUserversion\":{\"text\":\"$version\"},\"kUserbuild\":{\"text\":\"$build\"},/" \
  "$work/returning/settings.json"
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
report() {  # report TITLE PAIRS
  awk -v title="$1" -v floor="$([[ -n $other ]] && echo "other ($other):" || echo "floor (bench_LeanFrame):    ")" '
    function sort(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    }
    function median(v, n) { sort(v, n); return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
    { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
    END {
      printf "%s, start to first frame: %.1f ms (median of %d)\n", title, median(a, n) / 1000, n
      printf "  %s %.1f ms\n", floor, median(b, n) / 1000
      m = median(r, n)
      printf "  ratio: %.2f (median of the pairs; the middle half from %.2f to %.2f)\n", m, r[int(n / 4) + 1], r[int(3 * n / 4)]
    }' "$2"
}
report "first start (boot guide)" "$work/fresh.pairs"
report "returning user" "$work/returning.pairs"
