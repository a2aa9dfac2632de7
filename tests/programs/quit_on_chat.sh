#!/usr/bin/env bash
# Quitting with the chat screen open: the screens go before the process-wide objects they speak
# to on their way out (the voice device manager, the messaging client, the notification centre),
# so the app ends cleanly, also under the sanitizers, leak checks included. No peer runs: the
# chat opens on the local store and its log-in fails quietly.
#   quit_on_chat.sh APP
set -u
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-quit.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/data"
cat > "$work/chat.script" <<'SCRIPT'
swipe left
swipe left
tap 立即体验
tap 客服
tap 在线客服
expect 移动客服
tap 输入新消息
type 你好
shot chat
SCRIPT

"$app" --data "$work/data" --headless --script "$work/chat.script" --shots "$work/shots" >"$work/out" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the run that quit on the chat screen ended with $rc:"
  cat "$work/out"
  exit 1
fi
if grep -q "Sanitizer" "$work/out"; then
  echo "FAIL: a sanitizer spoke:"
  cat "$work/out"
  exit 1
fi
[ -s "$work/shots/chat.png" ] || { echo "FAIL: no picture of the chat"; exit 1; }
echo "ok: quit on the chat screen"
