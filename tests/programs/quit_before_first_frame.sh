#!/usr/bin/env bash
# A run that ends before its first frame (here: its script cannot be read) quits without loading
# the web requests' library and its chain: what the launch asked is not sent any more, and the quit
# waited for the loading.
#   quit_before_first_frame.sh APP
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-quit.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A returning user: the launch puts the tab screen up, whose pages ask the web API at once.
printf 'swipe left\nswipe left\ntap 立即体验\nshot home\n' >"$work/first.script"
if ! "$app" --headless --data "$work/data" --script "$work/first.script" --shots "$work/shots" \
  >"$work/first.txt" 2>&1; then
  echo "FAIL: the first run failed:"; cat "$work/first.txt"; exit 1
fi
LD_DEBUG=files "$app" --headless --data "$work/data" --script "$work/missing.script" --shots "$work/shots" \
  >"$work/out.txt" 2>"$work/err.txt"
rc=$?
failed=0
if [ $rc -ne 2 ] || ! grep -q "missing.script" "$work/err.txt"; then
  echo "FAIL: the run with a script it cannot read exited $rc:"; grep -v "^ *[0-9]*:" "$work/err.txt"; failed=1
fi
if grep -q "file=libcurl" "$work/err.txt"; then
  echo "FAIL: the quit loaded libcurl:"; grep "file=libcurl" "$work/err.txt"; failed=1
fi
[ $failed -eq 0 ] && echo "ok: the quit loaded nothing it did not need"
exit $failed
