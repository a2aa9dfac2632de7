#!/usr/bin/env bash
# Every program we ship answers --help with its usage on stdout (exit 0) and a wrong option with
# a message and the same usage on stderr (exit 2).
#   help_and_bad_options.sh PROGRAM...
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
failed=0
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-options.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A server that took a wrong command line for a good one would serve until stopped: the bound only
# turns such a fault into a failure instead of a test that never ends.
run() { timeout -k 10 120 "$@" </dev/null; }
for program in "$@"; do
  name=$(basename "$program")
  help=$(run "$program" --help 2>/dev/null); rc=$?
  if [ $rc -ne 0 ] || [[ "$help" != usage:* ]]; then
    echo "FAIL: $name --help exited $rc or printed no usage"; failed=1
  fi
  err=$(run "$program" --no-such-option 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"$name"* ]] || [[ "$err" != *"usage: $name"* ]]; then
    echo "FAIL: $name --no-such-option exited $rc; stderr: $err"; failed=1
  fi
done
# An option whose value is missing is a wrong command line too, also as the last word.
for program in "$@"; do
  [ "$(basename "$program")" = ovidra-chat ] || continue
  for line in "--data" "--account" "--data $work/chat --account"; do
    # shellcheck disable=SC2086  # the words of the line are the options
    err=$(run "$program" $line 2>&1 >/dev/null); rc=$?
    if [ $rc -ne 2 ] || [[ "$err" != *"usage: ovidra-chat"* ]]; then
      echo "FAIL: ovidra-chat $line exited $rc; stderr: $err"; failed=1
    fi
  done
done
# A configuration that cannot be loaded is refused with a reason and exit 2, as a wrong option is:
# a folder (which opens as a stream and used to end the program at its first read) and a
# --config or $OVIDRA_CONFIG without a file name (an empty variable in a start line or a service
# file), which would otherwise run on the sandbox defaults. A program that wrongly starts meets
# only a data folder and port of its own.
folder=$(cd "$(dirname "$0")" && pwd)
mkdir -p -m 700 "$work/data" "$work/shots"
: >"$work/empty.script"
for program in "$@"; do
  name=$(basename "$program")
  case "$name" in
    ovidra) start=(--data "$work/data" --headless --script "$work/empty.script" --shots "$work/shots") ;;
    ovidra-sandbox | ovidra-venue-box) start=(--port 0) ;;
    *) continue ;;
  esac
  err=$(run "$program" --config "$folder" "${start[@]}" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"configuration"* ]] || [[ "$err" != *"$folder is a folder, not a file"* ]]; then
    echo "FAIL: $name --config FOLDER exited $rc or did not say why; stderr: $err"; failed=1
  fi
  lines=('--config ""' '--config' '--config=')
  for line in "${lines[@]}"; do
    case "$line" in
      '--config ""') words=(--config "") ;;
      *) words=("$line") ;;
    esac
    # The option comes last where it can: its missing name is then the command line's end.
    if [ "$line" = --config ]; then
      err=$(run "$program" "${start[@]}" "${words[@]}" 2>&1 >/dev/null); rc=$?
    else
      err=$(run "$program" "${words[@]}" "${start[@]}" 2>&1 >/dev/null); rc=$?
    fi
    if [ $rc -ne 2 ] || [[ "$err" != *"--config needs a file name"* && "$err" != *"usage: $name"* ]]; then
      echo "FAIL: $name $line exited $rc; stderr: $err"; failed=1
    fi
  done
  err=$(run env OVIDRA_CONFIG= "$program" "${start[@]}" 2>&1 >/dev/null); rc=$?
  # shellcheck disable=SC2016  # the message names the variable, not its value
  if [ $rc -ne 2 ] || [[ "$err" != *'$OVIDRA_CONFIG is set but names no file'* ]]; then
    echo "FAIL: $name with an empty OVIDRA_CONFIG exited $rc; stderr: $err"; failed=1
  fi
  # The peers take the app's start line: the file may follow "=" (here a folder, to be refused for
  # what it is rather than as an unknown option).
  err=$(run "$program" "--config=$folder" "${start[@]}" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"$folder is a folder, not a file"* ]]; then
    echo "FAIL: $name --config=FOLDER exited $rc or did not say why; stderr: $err"; failed=1
  fi
done
# The sandbox's state file: without a name its payments would be gone at the next start, and a
# folder is no file that is not JSON.
for program in "$@"; do
  [ "$(basename "$program")" = ovidra-sandbox ] || continue
  err=$(run "$program" --port 0 --state "" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"--state needs a file name"* ]]; then
    echo "FAIL: ovidra-sandbox --state \"\" exited $rc; stderr: $err"; failed=1
  fi
  err=$(run "$program" --port 0 --state "$work" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"--state $work is a folder, not a file"* ]]; then
    echo "FAIL: ovidra-sandbox --state FOLDER exited $rc; stderr: $err"; failed=1
  fi
done
# The app reads its configuration once: the default file is read (and, missing, reported) one time,
# not once for a first use and again for the command line.
for program in "$@"; do
  [ "$(basename "$program")" = ovidra ] || continue
  empty=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-config.XXXXXX")
  echo '{}' >"$empty/chosen.json"
  err=$(run env OVIDRA_LOG=1 OVIDRA_RESOURCES="$empty" "$program" --config "$empty/chosen.json" --help 2>&1 >/dev/null)
  rm -rf "$empty"
  reads=$(grep -c "config/default.json" <<<"$err")
  if [ "$reads" -ne 1 ]; then
    echo "FAIL: ovidra read its default configuration $reads times; stderr: $err"; failed=1
  fi
done
# The venue box answers whoever reaches it, so it listens on loopback only.
for program in "$@"; do
  [ "$(basename "$program")" = ovidra-venue-box ] || continue
  for address in 0.0.0.0 128.0.0.1 126.255.255.255 localhost; do
    run "$program" --address "$address" >/dev/null 2>&1; rc=$?
    if [ $rc -ne 2 ]; then echo "FAIL: ovidra-venue-box --address $address exited $rc"; failed=1; fi
  done
done
[ $failed -eq 0 ] && echo "ok: $*"
exit $failed
