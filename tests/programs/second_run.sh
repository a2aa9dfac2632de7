#!/usr/bin/env bash
# Users come back: the demo tour on a fresh install, then a second start on the same data folder
# with the peers started again on the state they kept (as a second scripts/run does). The second
# start plays SECOND: the chat works on the account registered the first time, the wallet shows the
# balance the first start left and the records show its check-in. $OVIDRA_KEEP_SHOTS, when set,
# receives the pictures of both starts.
#   second_run.sh APP SANDBOX CHAT VENUE_BOX DEMO SECOND CONFIG
set -u
app=$1 sandbox=$2 chat=$3 box=$4 demo=$5 second=$6 config=$7
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-second.XXXXXX")
source "$here/../../scripts/lib/peers.sh"
cleanup() {
  peers_stop
  rm -rf "$work"
}
trap cleanup EXIT
data="$work/data"
mkdir -m 700 "$data"

# One start: the peers on the data folder's kept state, the app playing SCRIPT into SHOTS.
start() {
  local script=$1 shots=$2 rc
  peers_start_operator "$sandbox" "$config" "$work" "$data/sandbox-state.json" || return 1
  peers_start_chat "$chat" "$work" "$data/chat-server" || return 1
  peers_start_venue_box "$box" "$config" "$work" || return 1
  peers_write_config "$config" "$work/config.json" || return 1
  "$app" --config "$work/config.json" --data "$data" --headless --script "$script" \
    --shots "$shots" --sandbox "$operator_address"
  rc=$?
  if [ -n "${OVIDRA_KEEP_SHOTS:-}" ] && [ -d "$shots" ]; then
    mkdir -p "$OVIDRA_KEEP_SHOTS/$(basename "$shots")" && cp "$shots"/*.png "$OVIDRA_KEEP_SHOTS/$(basename "$shots")"/
  fi
  if [ $rc -ne 0 ]; then
    echo "FAIL: $(basename "$script") stopped (exit $rc); the operator's and the chat server's logs:"
    cat "$work/sandbox.out" "$work/chat.out"
  fi
  peers_stop
  return $rc
}

start "$demo" "$work/first" || exit 1
start "$second" "$work/second" || exit 1
echo "ok: the second start found the chat account, the balance and the check-in"
