#!/usr/bin/env bash
# Headless start to the first drawn frame, as a whole process, for a first start (a fresh data
# folder: the boot guide) and for a returning user (this version's guide already seen: the home
# screen with its city button): `ovidra --headless` with a script that only shoots the first
# frame, against bench_BlankFrame, the floor: a program that links only kit, loads the same fonts
# and draws and writes that same frame. Runs them in N rounds of pairs, one right after the other,
# so that both see the same machine load, and prints the median of each and the median of the
# pairs' ratios (targets: first start within 1.1, returning user within 1.2).
#   bench/startup.sh [N]     (after: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
bin=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'shot first\n' >"$work/script.txt"
export OVIDRA_RESOURCES=$PWD/resources

# The first start's data folder is made afresh for every run; the returning user's is a copy of
# one whose settings hold this build's version, as the guide leaves them.
"$bin/src/ovidra" --headless --data "$work/fresh0" --script "$work/script.txt" --shots "$work/fresh-shots" >/dev/null
version=$(sed -n 's/^project(Ovidra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
build=$(sed -n 's/^OVIDRA_BUILD_NUMBER:STRING=//p' "$bin/CMakeCache.txt")
cp -r "$work/fresh0" "$work/returning"
rm -f "$work/returning/ovidra.lock"
sed -i "s/\"values\":{/\"values\":{\"kUserversion\":{\"text\":\"$version\"},\"kUserbuild\":{\"text\":\"$build\"},/" \
  "$work/returning/settings.json"
# One run of each first so all start from warm caches, and to get the frames the floor draws. A
# returning user has been on the home screen before: the folder that run leaves (the city found and
# kept) is the one every returning run starts from.
cp -r "$work/returning" "$work/returning0"
"$bin/src/ovidra" --headless --data "$work/returning0" --script "$work/script.txt" --shots "$work/returning-shots" >/dev/null
rm -rf "$work/returning"
cp -r "$work/returning0" "$work/returning"
rm -f "$work/returning/ovidra.lock"

seconds() {  # wall microseconds of one run of the command
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
app() {  # app KIND
  rm -rf "$work/data"
  if [[ $1 == returning ]]; then cp -r "$work/returning" "$work/data"; fi
  "$bin/src/ovidra" --headless --data "$work/data" --script "$work/script.txt" --shots "$work/shots"
}
blank() { "$bin/bench/bench_BlankFrame" "$work/$1-shots/first.png" "$work/blank.png"; }

for kind in fresh returning; do : >"$work/$kind.pairs"; done
for ((i = 0; i < runs; i++)); do
  for kind in fresh returning; do
    # Which of the two goes first alternates, so neither always follows the other's cache effects.
    if ((i % 2)); then
      b=$(seconds blank "$kind")
      a=$(seconds app "$kind")
    else
      a=$(seconds app "$kind")
      b=$(seconds blank "$kind")
    fi
    echo "$a $b" >>"$work/$kind.pairs"
  done
done
report() {  # report TITLE PAIRS
  awk -v title="$1" '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { n++; a[n] = $1; b[n] = $2; r[n] = $1 / $2 }
    END {
      printf "%s, start to first frame: %.1f ms (median of %d)\n", title, median(a, n) / 1000, n
      printf "  floor, same frame:           %.1f ms\n", median(b, n) / 1000
      printf "  ratio: %.2f (median of the pairs; the middle half from %.2f to %.2f)\n", median(r, n), r[int(n / 4) + 1], r[int(3 * n / 4)]
    }' "$2"
}
report "first start (boot guide)" "$work/fresh.pairs"
report "returning user" "$work/returning.pairs"
