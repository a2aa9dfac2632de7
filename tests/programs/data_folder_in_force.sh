#!/usr/bin/env bash
# The app opens the data folder given with --data and no other: a home folder of its own (where
# the default folder would be) stays untouched, and the launch's settings land in the given one.
#   data_folder_in_force.sh OVIDRA
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
printf 'wait 1\nshot first\n' >"$work/script.txt"
env -u OVIDRA_DATA HOME="$work/home" "$1" --headless --data "$work/data" --script "$work/script.txt" \
  --shots "$work/shots" >"$work/out.txt" 2>&1
rc=$?
failed=0
if [ $rc -ne 0 ]; then echo "FAIL: ovidra exited $rc"; cat "$work/out.txt"; failed=1; fi
if [ -e "$work/home/.local/share/ovidra" ]; then echo "FAIL: the default data folder was opened"; failed=1; fi
if [ ! -s "$work/data/settings.json" ]; then echo "FAIL: no settings in the --data folder"; failed=1; fi
[ $failed -eq 0 ] && echo "ok: only $work/data was opened"
exit $failed
