#!/usr/bin/env bash
# Peak memory of the headless demo tour, contact sheet included, as a whole process: the app plays
# resources/demo/demo.script against the sandbox peers (as tests/programs/demo_tour.sh does) under
# /usr/bin/time, beside bench_BlankFrame for scale. Prints the peak resident set of each, in MB,
# the median of N runs (target: the tour within 72 MB), and its resident set over the screens, read
# from /proc every 10 ms until the last screen's shot is written (before the contact sheet): the
# mean of the readings and the last one, what the run holds at its end (target: within 50 MB).
#   bench/tour-memory.sh [N]     (after: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=build/bench
ovidra=${OVIDRA_BIN:-$bin/src/ovidra}  # another build of the app, to compare
root=$PWD
work=$(mktemp -d)
source scripts/lib/peers.sh
trap 'peers_stop; rm -rf "$work"' EXIT
export OVIDRA_RESOURCES=$root/resources

peers_start_venue_box "$bin/sandbox/ovidra-venue-box" resources/config/default.json "$work"

peak_kb() {  # the peak resident set of one run of the command, in kB
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >"$work/run.out" 2>&1 || {
    echo "failed: $*" >&2
    tail -n 20 "$work/run.out" >&2
    exit 1
  }
  cat "$work/peak"
}
screens_kb() {  # screens_kb SHOTS: the app's mean and last resident set (kB) until SHOTS shots are out
  local app='' written read tries sum=0 count=0 last=0
  for ((tries = 0; tries < 2000 && !app; tries++)); do
    app=$(pgrep -n -f "^$ovidra --config $work/config.json") || sleep 0.005
  done
  while [ -n "$app" ] && [ -r "/proc/$app/status" ]; do
    read=$(awk '/^VmRSS/ { print $2 }' "/proc/$app/status" 2>/dev/null) || true
    [ -n "$read" ] && { last=$read; sum=$((sum + read)); count=$((count + 1)); }
    written=$( (find "$work/shots" -name '*.png' ! -name contact-sheet.png 2>/dev/null || true) | wc -l)
    ((written >= $1)) && break
    sleep 0.01
  done
  echo "$((count ? sum / count : 0)) $last"
}
median() { sort -n | awk '{ v[++n] = $1 } END { print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }'; }

: >"$work/tour"
: >"$work/screens"
: >"$work/blank"
shots=$(grep -c '^shot' resources/demo/demo.script)
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/data" "$work/shots"
  mkdir -m 700 "$work/data"
  # A fresh operator for each run, keeping its state (and with it the back-office token the admin
  # steps send) in the app's data folder, as the demo tour's test does.
  peers_start_operator "$bin/sandbox/ovidra-sandbox" resources/config/default.json "$work" \
    "$work/data/sandbox-state.json"
  operator_pid=${peers_pids[-1]}
  peers_write_config resources/config/default.json "$work/config.json"
  screens_kb "$shots" >>"$work/screens" &
  watcher=$!
  peak_kb "$ovidra" --config "$work/config.json" --data "$work/data" --headless \
    --script resources/demo/demo.script --shots "$work/shots" --sandbox "$operator_address" >>"$work/tour"
  wait "$watcher" || true
  kill "$operator_pid" && wait "$operator_pid" 2>/dev/null || true
  [ -s "$work/shots/contact-sheet.png" ] || { echo "the tour wrote no contact sheet" >&2; exit 1; }
  peak_kb "$bin/bench/bench_BlankFrame" "$work/shots/$(ls "$work/shots" | grep -v contact-sheet | head -n 1)" \
    "$work/blank.png" >>"$work/blank"
done
tour=$(median <"$work/tour")
mean=$(awk '{ print $1 }' "$work/screens" | median)
last=$(awk '{ print $2 }' "$work/screens" | median)
blank=$(median <"$work/blank")
awk -v t="$tour" -v m="$mean" -v l="$last" -v b="$blank" -v n="$runs" -v shots="$shots" 'BEGIN {
  printf "demo tour (%d pictures and the contact sheet): peak %.1f MB (median of %d)\n", shots, t / 1024, n
  printf "  resident over its screens:                  mean %.1f MB, at the last shot %.1f MB\n", m / 1024, l / 1024
  printf "blank program, one frame:                     peak %.1f MB\n", b / 1024
  printf "ratio: %.1fx\n", t / b
}'
