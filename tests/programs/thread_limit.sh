#!/usr/bin/env bash
# Under a limit on threads the app either runs or says it cannot, with exit 1 and before it makes
# its data folder; it never ends in a library's abort, also when the threads run out after its
# start. Every limit tried is this run's own, so that other runs and other processes of the user
# cannot move it:
#  - the limit on processes (ulimit -u) in a user namespace of the run's own, where it counts the
#    run's processes only (root is not held to it, so as root the namespace is made as nobody);
#  - a control group of the run's own with its pids.max, where one can be made (as root);
#  - the threads refused from the moment the app made its data folder (a preload standing in for
#    other processes taking what is left after the start's check).
#   thread_limit.sh APP PRELOAD
set -u
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
app=$1
preload=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-threads.XXXXXX")
group=""
cleanup() {
  [ -n "$group" ] && rmdir "$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
printf 'swipe left\nswipe left\ntap 立即体验\nshot home\n' >"$work/script.txt"
chmod 755 "$work"
chmod 644 "$work/script.txt"
run_app() {  # NAME: the app's arguments for a run with the data folder $work/NAME
  echo "$app" --headless --data "$work/$1/data" --script "$work/script.txt" --shots "$work/$1/shots"
}

# --- The limit on processes, in a user namespace of the run's own --------------------------------
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
in_namespace() {  # LIMIT NAME
  local limit=$1 name=$2
  mkdir -m 700 "$work/$name"
  [ "$(id -u)" -eq 0 ] && chown 65534 "$work/$name"
  # shellcheck disable=SC2046
  "${as_user[@]}" unshare --user --map-root-user \
    bash -c 'ulimit -u "$1" && shift && exec "$@"' limited "$limit" $(run_app "$name")
}
namespace=yes
# As root the namespace is made as nobody, who must reach the app and its resources: a checkout
# under a private folder (a clone in a mktemp folder) cannot be tried that way.
if [ "$(id -u)" -eq 0 ] && ! "${as_user[@]}" \
  bash -c 'test -x "$1" && test -r "$2"' reach "$app" "${OVIDRA_RESOURCES:-$app}" 2>/dev/null; then
  echo "skipped the limit on processes: nobody, whom it is tried as, cannot reach $app or its resources"
  namespace=no
elif ! "${as_user[@]}" unshare --user --map-root-user true 2>/dev/null; then
  echo "skipped the limit on processes: no user namespace can be made here"
  namespace=no
fi

# --- A control group of the run's own ------------------------------------------------------------
# The folder of this process's group that counts tasks: v1's pids hierarchy, or cgroup v2's.
own_group() {
  local line kind
  if line=$(grep -m1 -E '^[0-9]+:([^:]*,)?pids(,[^:]*)?:' /proc/self/cgroup); then
    kind=pids
  elif line=$(grep -m1 -E '^0::' /proc/self/cgroup); then
    kind=unified
  else
    return
  fi
  awk -v kind=$kind -v path="${line#*:*:}" '{
      for (i = 7; $i != "-"; i++) {}
      type = $(i + 1); super = "," $(i + 3) ","
      if ((kind == "pids" && type == "cgroup" && super ~ /,pids,/) || (kind == "unified" && type == "cgroup2")) {
        inside = path
        if ($4 != "/") { if (index(path, $4) != 1) next; inside = substr(path, length($4) + 1) }
        print $5 inside; exit
      }
    }' /proc/self/mountinfo
}
parent=$(own_group)
if [ -n "$parent" ] && mkdir "$parent/ovidra-threads.$$" 2>/dev/null; then
  group="$parent/ovidra-threads.$$"
  if [ ! -w "$group/pids.max" ] || ! bash -c 'echo $$ >"$1/cgroup.procs"' try "$group" 2>/dev/null; then
    echo "skipped pids.max: the control group made takes no limit on tasks or no process"
    rmdir "$group"
    group=""
  fi
else
  echo "skipped pids.max: no control group can be made here"
fi
in_group() {  # LIMIT NAME
  local limit=$1 name=$2
  mkdir -m 700 "$work/$name"
  echo "$limit" >"$group/pids.max"
  # shellcheck disable=SC2046
  bash -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' grouped "$group" $(run_app "$name")
}

failed=0
refuses() {  # HOW LIMIT: HOW is in_namespace or in_group
  local how=$1 limit=$2 err rc
  err=$("$how" "$limit" "$how-refused$limit" 2>&1 >/dev/null); rc=$?
  if [ $rc -ne 1 ] || [[ "$err" != *"ovidra: the system gives this program"*"thread"* ]]; then
    echo "FAIL: $how $limit: the app exited $rc; stderr: $err"; failed=1
  fi
  if [ -e "$work/$how-refused$limit/data" ]; then
    echo "FAIL: $how $limit: the app made its data folder before it gave up"; failed=1
  fi
}
runs() {  # HOW LIMIT
  local how=$1 limit=$2 out rc
  out=$("$how" "$limit" "$how-runs$limit" 2>&1); rc=$?
  if [ $rc -ne 0 ] || [ ! -s "$work/$how-runs$limit/shots/home.png" ]; then
    echo "FAIL: $how $limit: the app exited $rc:"; echo "$out"; failed=1
  fi
}

tried=0
if [ $namespace = yes ]; then
  refuses in_namespace 1
  refuses in_namespace 5
  # Enough for the libraries and one worker: the app runs, its pools held to what is left.
  runs in_namespace 12
  tried=1
elif [ "$(id -u)" -ne 0 ]; then
  # Without a namespace only no thread at all is the same whatever else the user runs.
  limited() { mkdir -m 700 "$work/$2"; bash -c 'ulimit -u "$1" && shift && exec "$@"' limited "$1" $(run_app "$2"); }
  refuses limited 1
  tried=1
fi
if [ -n "$group" ]; then
  refuses in_group 5
  refuses in_group 9
  runs in_group 12
  tried=1
fi

# --- Threads that run out after the start --------------------------------------------------------
if [ -n "$preload" ] && [ -r "$preload" ]; then
  mkdir -m 700 "$work/later"
  # shellcheck disable=SC2046
  out=$(ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 LD_PRELOAD=$preload \
    OVIDRA_REFUSE_THREADS_ONCE="$work/later/data" $(run_app later) 2>&1); rc=$?
  if [ $rc -ne 0 ] || [ ! -s "$work/later/shots/home.png" ]; then
    echo "FAIL: with no thread to be had after the start the app exited $rc:"; echo "$out"; failed=1
  fi
  tried=1
fi

if [ $tried -eq 0 ]; then
  echo "skipped: no limit on threads can be set up here for this run alone"
  exit 77
fi
[ $failed -eq 0 ] && echo "ok: a thread limit ends the app with a reason or not at all"
exit $failed
