#!/usr/bin/env bash
# Under a limit on threads the app either runs or says it cannot, with exit 1 and before it makes
# its data folder; it never ends in a library's abort. (The limit on processes counts the threads
# of all of a user's processes and does not hold for root: as root the app runs as nobody, whose
# processes are few; as anyone else only the case of no thread at all can be set up.)
#   thread_limit.sh APP
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
app=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'swipe left\nswipe left\ntap 立即体验\nshot home\n' >"$work/script.txt"
chmod 755 "$work"
chmod 644 "$work/script.txt"

limited() {  # LIMIT NAME: runs the app under `ulimit -u LIMIT` with the data folder $work/NAME
  local limit=$1 name=$2
  mkdir -m 700 "$work/$name"
  if [ "$(id -u)" -eq 0 ]; then
    chown 65534 "$work/$name"
    setpriv --reuid=65534 --regid=65534 --clear-groups \
      bash -c 'ulimit -u "$1" && shift && exec "$@"' limited "$limit" \
      "$app" --headless --data "$work/$name/data" --script "$work/script.txt" --shots "$work/$name/shots"
  else
    bash -c 'ulimit -u "$1" && shift && exec "$@"' limited "$limit" \
      "$app" --headless --data "$work/$name/data" --script "$work/script.txt" --shots "$work/$name/shots"
  fi
}

# As root the limit is tried as nobody, who must reach the app and its resources: a checkout
# under a private folder (a clone in a mktemp folder) cannot be tried that way.
if [ "$(id -u)" -eq 0 ] && ! setpriv --reuid=65534 --regid=65534 --clear-groups \
  bash -c 'test -x "$1" && test -r "$2"' reach "$app" "${OVIDRA_RESOURCES:-$app}" 2>/dev/null; then
  echo "skipped: nobody, whom the limit is tried as, cannot reach $app or its resources"
  exit 77
fi

failed=0
refuses() {  # LIMIT
  local err rc
  err=$(limited "$1" "refused$1" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 1 ] || [[ "$err" != *"ovidra: the system gives this program"*"thread"* ]]; then
    echo "FAIL: under ulimit -u $1 the app exited $rc; stderr: $err"; failed=1
  fi
  if [ -e "$work/refused$1/data" ]; then
    echo "FAIL: under ulimit -u $1 the app made its data folder before it gave up"; failed=1
  fi
}

refuses 1
if [ "$(id -u)" -eq 0 ]; then
  refuses 5
  # Enough for the libraries and one worker: the app runs, its pools held to what is left.
  out=$(limited 12 runs 2>&1); rc=$?
  if [ $rc -ne 0 ] || [ ! -s "$work/runs/shots/home.png" ]; then
    echo "FAIL: under ulimit -u 12 the app exited $rc:"; echo "$out"; failed=1
  fi
fi
[ $failed -eq 0 ] && echo "ok: a thread limit ends the app with a reason or not at all"
exit $failed
