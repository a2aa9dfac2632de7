#!/usr/bin/env bash
# The shots show what the user typed and was shown (an ID number, the e-ID): under an open umask
# their folders are 0700 and every picture, the contact sheet too, 0600, as in the data folder.
#   private_shots.sh APP
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'shot first\nshot second\n' >"$work/script.txt"
(umask 000 && "$app" --headless --data "$work/data" --script "$work/script.txt" --shots "$work/out/shots") \
  >"$work/out.txt" 2>&1
rc=$?
if [ $rc -ne 0 ]; then echo "FAIL: ovidra exited $rc"; cat "$work/out.txt"; exit 1; fi
failed=0
for path in out out/shots out/shots/first.png out/shots/second.png out/shots/contact-sheet.png; do
  case "$path" in *.png) wanted=600 ;; *) wanted=700 ;; esac
  mode=$(stat -c %a "$work/$path" 2>/dev/null || echo missing)
  if [ "$mode" != "$wanted" ]; then echo "FAIL: $path is $mode, not $wanted"; failed=1; fi
done
[ $failed -eq 0 ] && echo "ok: the shots are private"
exit $failed
