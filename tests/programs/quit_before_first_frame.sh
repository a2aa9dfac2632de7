#!/usr/bin/env bash
# A run that ends before its first frame (its script cannot be read, is empty or lets no time pass)
# quits without loading the web requests' library and its chain: what the launch asked is not sent
# any more, and the quit waited for the loading.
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
failed=0
# Each quits before its first frame: a script it cannot read, an empty one, one that lets no time
# pass.
: >"$work/empty.script"
printf 'wait 0\n# nothing more\nwait 0\n' >"$work/at-once.script"
for script in missing empty at-once; do
  LD_DEBUG=files "$app" --headless --data "$work/data" --script "$work/$script.script" --shots "$work/shots" \
    >"$work/out.txt" 2>"$work/err.txt"
  rc=$?
  want=0
  [ "$script" = missing ] && want=2
  if [ $rc -ne $want ] || { [ $want -eq 2 ] && ! grep -q "missing.script" "$work/err.txt"; }; then
    echo "FAIL: the run with the $script script exited $rc:"; grep -v "^ *[0-9]*:" "$work/err.txt"; failed=1
  fi
  if grep -q "file=libcurl" "$work/err.txt"; then
    echo "FAIL: the quit of the run with the $script script loaded libcurl:"; grep "file=libcurl" "$work/err.txt"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "ok: the quits loaded nothing they did not need"
exit $failed
