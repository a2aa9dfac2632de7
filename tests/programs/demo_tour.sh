#!/usr/bin/env bash
# The demo tour as CI plays it: the sandbox operator and the venue box on free loopback ports (as
# scripts/run starts them), the app headless on a fresh data folder playing the tour; fails when a
# step fails, no contact sheet came out or a picture the tour waits for is missing from its shot.
# $OVIDRA_KEEP_SHOTS, when set, receives the pictures,
# $OVIDRA_KEEP_DATA the app's data folder as the tour left it.
#   demo_tour.sh APP SANDBOX VENUE_BOX SCRIPT CONFIG
set -u
app=$1 sandbox=$2 box=$3 script=$4 config=$5
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-tour.XXXXXX")
source "$here/../../scripts/lib/peers.sh"
cleanup() {
  peers_stop
  rm -rf "$work"
}
trap cleanup EXIT

# The operator keeps its state, and with it the back-office token the admin steps send, in the
# app's data folder, as scripts/run does.
mkdir -m 700 "$work/data"
peers_start_operator "$sandbox" "$config" "$work" "$work/data/sandbox-state.json" || exit 1
peers_start_venue_box "$box" "$config" "$work" || exit 1
peers_write_config "$config" "$work/config.json" || exit 1

"$app" --config "$work/config.json" --data "$work/data" --headless --script "$script" \
  --shots "$work/shots" --sandbox "$operator_address"
rc=$?
if [ -n "${OVIDRA_KEEP_SHOTS:-}" ] && [ -d "$work/shots" ]; then
  mkdir -p "$OVIDRA_KEEP_SHOTS" && cp "$work/shots"/*.png "$OVIDRA_KEEP_SHOTS"/
fi
if [ -n "${OVIDRA_KEEP_DATA:-}" ]; then
  mkdir -p "$OVIDRA_KEEP_DATA" && cp -R "$work/data"/. "$OVIDRA_KEEP_DATA"/
fi
if [ $rc -ne 0 ]; then
  echo "FAIL: the tour stopped (exit $rc); the operator's log:"
  cat "$work/sandbox.out"
  exit 1
fi
if [ ! -s "$work/shots/contact-sheet.png" ]; then
  echo "FAIL: no contact sheet"
  exit 1
fi
# The wallet's banner comes from the operator; its pale placeholder in the picture means the tour
# took the picture before the banner had come.
python3 - "$work/shots/26-wallet.png" <<'PY' || exit 1
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat = 8, b""
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body, pos = data[pos + 8:pos + 8 + size], pos + 12 + size
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
step = {6: 4, 2: 3}[colour]
raw, stride, row = zlib.decompress(idat), width * step, bytearray(width * step)
# Half way down the banner (the bar above it is 64 of the 667 points, the banner 128), its left end.
for y in range(int(height * 0.19) + 1):
    start = y * (stride + 1)
    kind, line, prev = raw[start], bytearray(raw[start + 1:start + 1 + stride]), row
    for x in range(stride):
        a = line[x - step] if x >= step else 0
        b, c = prev[x], prev[x - step] if x >= step else 0
        p = a + b - c
        paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        line[x] = (line[x] + [0, a, b, (a + b) // 2, paeth][kind]) & 255
    row = line
x = int(width * 0.05) * step
if min(row[x:x + 3]) >= 180:
    print("FAIL: the wallet picture shows the banner's placeholder (pixel %s)" % list(row[x:x + 3]))
    sys.exit(1)
PY
echo "ok: $(ls "$work/shots" | wc -l) pictures"
