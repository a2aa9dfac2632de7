#!/usr/bin/env bash
# A run that ends before its first frame (here: its script cannot be read) quits without loading
# the web requests' library and its chain: nothing is sent any more, and the quit waited for it.
#   quit_before_first_frame.sh APP
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-quit.XXXXXX")
trap 'rm -rf "$work"' EXIT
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
