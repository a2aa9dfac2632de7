#!/usr/bin/env bash
# The demo tour as CI plays it: the sandbox operator and the venue box on free loopback ports (as
# scripts/run starts them), the app headless on a fresh data folder playing the tour; fails when a
# step fails or no contact sheet came out. $OVIDRA_KEEP_SHOTS, when set, receives the pictures,
# $OVIDRA_KEEP_DATA the app's data folder as the tour left it.
#   demo_tour.sh APP SANDBOX VENUE_BOX SCRIPT CONFIG
set -u
app=$1 sandbox=$2 box=$3 script=$4 config=$5
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-tour.XXXXXX")
source "$here/../../scripts/lib/peers.sh"
cleanup() {
  peers_stop
  rm -rf "$work"
}
trap cleanup EXIT

# The operator keeps its state, and with it the back-office token the admin steps send, in the
# app's data folder, as scripts/run does.
mkdir -m 700 "$work/data"
peers_start_operator "$sandbox" "$config" "$work" "$work/data/sandbox-state.json" || exit 1
peers_start_venue_box "$box" "$config" "$work" || exit 1
peers_write_config "$config" "$work/config.json" || exit 1

"$app" --config "$work/config.json" --data "$work/data" --headless --script "$script" \
  --shots "$work/shots" --sandbox "$operator_address"
rc=$?
if [ -n "${OVIDRA_KEEP_SHOTS:-}" ] && [ -d "$work/shots" ]; then
  mkdir -p "$OVIDRA_KEEP_SHOTS" && cp "$work/shots"/*.png "$OVIDRA_KEEP_SHOTS"/
fi
if [ -n "${OVIDRA_KEEP_DATA:-}" ]; then
  mkdir -p "$OVIDRA_KEEP_DATA" && cp -R "$work/data"/. "$OVIDRA_KEEP_DATA"/
fi
if [ $rc -ne 0 ]; then
  echo "FAIL: the tour stopped (exit $rc); the operator's log:"
  cat "$work/sandbox.out"
  exit 1
fi
if [ ! -s "$work/shots/contact-sheet.png" ]; then
  echo "FAIL: no contact sheet"
  exit 1
fi
echo "ok: $(ls "$work/shots" | wc -l) pictures"
