#!/usr/bin/env bash
# Peak memory of the headless demo tour, contact sheet included, as a whole process: the app plays
# resources/demo/demo.script against the sandbox peers (as tests/programs/demo_tour.sh does) under
# /usr/bin/time, beside bench_BlankFrame for scale. Prints the peak resident set of each, in MB,
# the median of N runs (target: the tour within 72 MB), and the tour's peak when its last screen's
# shot is written, before the contact sheet (read from /proc as the shots come; target: 50 MB).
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
screens_kb() {  # screens_kb SHOTS: the app's peak resident set (kB) once SHOTS screens' shots are out
  local app='' written read hwm=0 tries
  for ((tries = 0; tries < 2000 && !app; tries++)); do
    app=$(pgrep -n -f "^$ovidra --config $work/config.json") || sleep 0.005
  done
  while [ -n "$app" ] && [ -r "/proc/$app/status" ]; do
    read=$(awk '/^VmHWM/ { print $2 }' "/proc/$app/status" 2>/dev/null) || true
    [ -n "$read" ] && hwm=$read
    written=$( (find "$work/shots" -name '*.png' ! -name contact-sheet.png 2>/dev/null || true) | wc -l)
    ((written >= $1)) && break
    sleep 0.005
  done
  echo "$hwm"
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
screens=$(median <"$work/screens")
blank=$(median <"$work/blank")
awk -v t="$tour" -v s="$screens" -v b="$blank" -v n="$runs" -v shots="$shots" 'BEGIN {
  printf "demo tour (%d pictures and the contact sheet): peak %.1f MB (median of %d)\n", shots, t / 1024, n
  printf "  of it, up to the last screen shot:          peak %.1f MB\n", s / 1024
  printf "blank program, one frame:                     peak %.1f MB\n", b / 1024
  printf "ratio: %.1fx\n", t / b
}'
