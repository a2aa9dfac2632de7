#!/usr/bin/env bash
# Every program we ship answers --help with its usage on stdout (exit 0) and a wrong option with
# a message and the same usage on stderr (exit 2).
#   help_and_bad_options.sh PROGRAM...
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
failed=0
for program in "$@"; do
  name=$(basename "$program")
  help=$("$program" --help 2>/dev/null); rc=$?
  if [ $rc -ne 0 ] || [[ "$help" != usage:* ]]; then
    echo "FAIL: $name --help exited $rc or printed no usage"; failed=1
  fi
  err=$("$program" --no-such-option 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"$name"* ]] || [[ "$err" != *"usage: $name"* ]]; then
    echo "FAIL: $name --no-such-option exited $rc; stderr: $err"; failed=1
  fi
done
# A configuration that cannot be loaded is refused with a reason and exit 2, as a wrong option is;
# here a folder, which opens as a stream and used to end the program at its first read.
folder=$(cd "$(dirname "$0")" && pwd)
for program in "$@"; do
  case "$(basename "$program")" in ovidra|ovidra-sandbox|ovidra-venue-box) ;; *) continue ;; esac
  err=$("$program" --config "$folder" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 2 ] || [[ "$err" != *"configuration"* ]]; then
    echo "FAIL: $(basename "$program") --config FOLDER exited $rc; stderr: $err"; failed=1
  fi
done
# The app says why its configuration could not be loaded, and reads it once: the default file is
# read (and, missing, reported) one time, not once for a first use and again for the command line.
for program in "$@"; do
  [ "$(basename "$program")" = ovidra ] || continue
  err=$("$program" --config "$folder" 2>&1 >/dev/null)
  if [[ "$err" != *"$folder is a folder, not a file"* ]]; then
    echo "FAIL: ovidra --config FOLDER does not say why; stderr: $err"; failed=1
  fi
  empty=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-config.XXXXXX")
  echo '{}' >"$empty/chosen.json"
  err=$(OVIDRA_LOG=1 OVIDRA_RESOURCES="$empty" "$program" --config "$empty/chosen.json" --help 2>&1 >/dev/null)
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
    "$program" --address "$address" >/dev/null 2>&1; rc=$?
    if [ $rc -ne 2 ]; then echo "FAIL: ovidra-venue-box --address $address exited $rc"; failed=1; fi
  done
done
[ $failed -eq 0 ] && echo "ok: $*"
exit $failed
