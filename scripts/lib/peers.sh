# Starts the app's sandbox peers on free loopback ports and writes the app's configuration pointed
# at them. Sourced by scripts/run and by the tests that run the whole app (tests/programs).
#
#   peers_start_operator SANDBOX CONFIG WORK [STATE]   sets operator_address (127.0.0.1:PORT)
#   peers_start_chat CHAT WORK [DIR]                   sets chat_address and chat_ca_file; the chat
#                                                      server keeps its state in DIR (default WORK/chat)
#   peers_stop_chat                                    stops the chat server alone; a peers_start_chat
#                                                      on the same DIR brings it back with its accounts,
#                                                      messages and uploads, at the same port when that
#                                                      is free and with the same authority, so the
#                                                      written configuration still holds
#   peers_start_venue_box BOX CONFIG WORK              sets box_address
#   peers_write_config CONFIG OUT                      the configuration pointed at what was started
#   peers_stop                                         stops what was started (also set as the EXIT trap
#                                                      by whoever sources this, when it wants)
# Each server's first line names the port it took; its output goes to WORK/<name>.out.

peers_pids=()

# Waits for PROGRAM's first line "<prefix> listening on ADDRESS..." in FILE; prints ADDRESS.
peers_wait_address() {
  local pid=$1 file=$2 prefix=$3 tries=${4:-100} line
  for _ in $(seq 1 "$tries"); do
    line=$(head -n 1 "$file" 2>/dev/null || true)
    if [[ "$line" == "$prefix listening on "* ]]; then
      line=${line#"$prefix listening on "}
      echo "${line%% *}"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "peers: $prefix did not start:" >&2
  cat "$file" >&2
  return 1
}

peers_start_operator() {
  local program=$1 config=$2 work=$3 state=${4:-}
  local args=(--config "$config" --port 0)
  if [ -n "$state" ]; then args+=(--state "$state"); fi
  "$program" "${args[@]}" >"$work/sandbox.out" 2>&1 &
  peers_pids+=($!)
  operator_address=$(peers_wait_address $! "$work/sandbox.out" ovidra-sandbox) || return 1
}

peers_chat_pid=""

peers_start_chat() {
  local program=$1 work=$2 dir=${3:-$2/chat}
  mkdir -p -m 700 "$dir"
  dir=$(cd "$dir" && pwd)
  "$program" --data "$dir" >"$work/chat.out" 2>&1 &
  peers_chat_pid=$!
  peers_pids+=($!)
  chat_address=$(peers_wait_address $! "$work/chat.out" ovidra-chat 200) || return 1
  chat_ca_file=$(head -n 1 "$work/chat.out" | sed -n 's/^ovidra-chat listening on [^ ]* domain [^ ]* ca //p')
  if [ ! -s "$chat_ca_file" ] || [[ "$chat_ca_file" == *[[:cntrl:]]* ]]; then
    echo "peers: the chat server named no certificate authority" >&2
    return 1
  fi
}

peers_stop_chat() {
  local pid kept=()
  if [ -z "$peers_chat_pid" ]; then return 0; fi
  kill "$peers_chat_pid" 2>/dev/null || true
  wait "$peers_chat_pid" 2>/dev/null || true
  for pid in "${peers_pids[@]+"${peers_pids[@]}"}"; do
    if [ "$pid" != "$peers_chat_pid" ]; then kept+=("$pid"); fi
  done
  peers_pids=("${kept[@]+"${kept[@]}"}")
  peers_chat_pid=""
}

peers_start_venue_box() {
  local program=$1 config=$2 work=$3
  "$program" --config "$config" --address 127.0.0.1 --port 0 >"$work/box.out" 2>&1 &
  peers_pids+=($!)
  box_address=$(peers_wait_address $! "$work/box.out" ovidra-venue-box) || return 1
}

# The three hosts, and every address naming the sandbox's default one, point at the operator (the
# keys stay the default ones, which the sandbox reads as well); the chat port at the chat server when one runs; the venue log-in at the venue box on
# loopback when one runs: the phone on 127.0.0.1 (any port, keyed by "lo"), discovery sent
# straight to the box instead of a broadcast.
peers_write_config() {
  local config=$1 out=$2
  sed -E 's/("(webApiHost|accountHistoryHost|webAppHost)"[[:space:]]*:[[:space:]]*)"[^"]*"/\1"'"$operator_address"'"/' \
    "$config" >"$out"
  if [ "$(grep -c "\"$operator_address\"" "$out")" -ne 3 ]; then
    echo "peers: could not point the configuration at the sandbox" >&2
    return 1
  fi
  # The other addresses of the sandbox (pages, statistics, the store, map tiles) name its default
  # address; they follow it to the port it took.
  sed -i -E 's#(http://)?127\.0\.0\.1:18080([/"])#\1'"$operator_address"'\2#g' "$out"
  if [ -n "${chat_address:-}" ]; then
    # The app trusts exactly the chat server's own authority. The path goes into a JSON text and a
    # sed replacement: both escaped.
    local ca
    ca=$(printf '%s' "$chat_ca_file" | sed -e 's/[\\"]/\\&/g' -e 's/[\\&#]/\\&/g')
    sed -i -E \
      -e 's/("messagingPort"[[:space:]]*:[[:space:]]*)[0-9]+/\1'"${chat_address##*:}"'/' \
      -e 's#("messagingTlsCaFile"[[:space:]]*:[[:space:]]*)"[^"]*"#\1"'"$ca"'"#' \
      "$out"
    if [ "$(grep -cE '"messagingPort"[[:space:]]*:[[:space:]]*'"${chat_address##*:}"'[[:space:]]*,' "$out")" -ne 1 ] ||
       [ "$(grep -cF "\"messagingTlsCaFile\": \"$(printf '%s' "$chat_ca_file" | sed 's/[\\"]/\\&/g')\"" "$out")" -ne 1 ]; then
      echo "peers: could not point the chat at the chat server" >&2
      return 1
    fi
  fi
  if [ -n "${box_address:-}" ]; then
    sed -i -E \
      -e 's/("venueBindAddress"[[:space:]]*:[[:space:]]*)"[^"]*"/\1"127.0.0.1"/' \
      -e 's/("venueBindPort"[[:space:]]*:[[:space:]]*)[0-9]+/\10/' \
      -e 's/("venueDiscoveryAddress"[[:space:]]*:[[:space:]]*)"[^"]*"/\1"'"${box_address%:*}"'"/' \
      -e 's/("venueDiscoveryPort"[[:space:]]*:[[:space:]]*)[0-9]+/\1'"${box_address##*:}"'/' \
      -e 's/("venueInterface"[[:space:]]*:[[:space:]]*)"[^"]*"/\1"lo"/' \
      "$out"
    if [ "$(grep -cE '"venue(BindAddress|DiscoveryAddress)"[[:space:]]*:[[:space:]]*"127\.0\.0\.1"|"venueInterface"[[:space:]]*:[[:space:]]*"lo"' "$out")" -ne 3 ]; then
      echo "peers: could not point the venue log-in at the venue box" >&2
      return 1
    fi
  fi
}

peers_stop() {
  local pid
  for pid in "${peers_pids[@]+"${peers_pids[@]}"}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  peers_pids=()
}
