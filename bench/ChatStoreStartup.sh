#!/usr/bin/env bash
# Start to the first frame for a returning user whose chat store holds MESSAGES messages (the
# store opens at the start, with the log-in the app makes then): this build against OTHER,
# another build of the app, in ROUNDS pairs run one right after the other (which goes first
# alternates), so that both see the same machine load. Prints each one's median, and the median
# and middle half of the pairs' ratios (this build's time over OTHER's). Given no OTHER, the pairs
# are the same folder with MESSAGES messages against one with none. bench_FirstFrameClock times
# each from its start until its frame's file is written and closed; the data folder is copied
# before the clock starts.
#   bench/ChatStoreStartup.sh [ROUNDS] [MESSAGES] [OTHER]
#   (after: cmake --preset bench && cmake --build --preset bench; OVIDRA_BIN: another build to
#   measure as this one)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
messages=${2:-100000}
other=${3:-}
bin=${OVIDRA_BUILD:-build/bench}
ovidra=${OVIDRA_BIN:-$bin/src/ovidra}
clock=$bin/bench/bench_FirstFrameClock
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'shot first\n' >"$work/script.txt"
export OVIDRA_RESOURCES=$PWD/resources
source bench/lib/pairs.sh

# A returning user (this version's guide seen) with a chat account kept in the settings, whose
# store the app makes at its first start; then filled, and a copy left empty.
"$ovidra" --headless --data "$work/base" --script "$work/script.txt" --shots "$work/shots" >/dev/null
rm -f "$work/base/ovidra.lock"
returning_settings "$work/base" '"username":{"text":"bench-visitor"},"password":{"text":"bench-password"},'
"$ovidra" --headless --data "$work/base" --script "$work/script.txt" --shots "$work/shots" >/dev/null
rm -f "$work/base/ovidra.lock"
store=$(ls "$work"/base/chat/bench-visitor.db)
cp -r "$work/base" "$work/empty"
python3 - "$store" "$messages" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = ((f"m{i}", f"peer{i % 20}", f"peer{i % 20}", "bench-visitor", 1700000000000 + i * 1000, 2, 1,
         f"message {i}: a line of text as a person types it") for i in range(int(sys.argv[2])))
db.executemany("INSERT INTO messages (id, chatter, sender, receiver, ts, state, is_read, is_group, group_sender,"
               " encrypted, offline, bodies, text) VALUES (?, ?, ?, ?, ?, ?, ?, 0, '', 0, 0, '', ?)", rows)
db.commit()
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
EOF

run() {  # run FOLDER PROGRAM: microseconds to its first frame
  rm -rf "$work/data"
  cp -r "$work/$1" "$work/data"
  "$clock" "$work/shots/first.png" "$2" --headless --data "$work/data" --script "$work/script.txt" \
    --shots "$work/shots" 2>/dev/null
}
a() { run base "$ovidra"; }
b() { if [[ -n $other ]]; then run base "$other"; else run empty "$ovidra"; fi; }

a >/dev/null
b >/dev/null
: >"$work/pairs"
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    y=$(b)
    x=$(a)
  else
    x=$(a)
    y=$(b)
  fi
  echo "$x $y" >>"$work/pairs"
done
pairs_report "returning user, $messages messages" "against ${other:-the same build, no messages}:" "$work/pairs"
