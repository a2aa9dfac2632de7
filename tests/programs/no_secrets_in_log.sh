#!/usr/bin/env bash
# The demo tour with the debug log on (OVIDRA_LOG=1), then everything the app wrote searched for
# every secret of the run: the configuration's keys, the pay password and its digest, the gesture
# pattern and what the store keeps of it, the ID number typed in the tour, the account and visitor
# passwords. Fails naming each secret found (never printing it) with the log's line numbers.
#   no_secrets_in_log.sh APP SANDBOX VENUE_BOX SCRIPT CONFIG
set -u
script=$4 config=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ovidra-log.XXXXXX")
trap 'rm -rf "$work"' EXIT

OVIDRA_LOG=1 OVIDRA_KEEP_DATA="$work/data" bash "$here/demo_tour.sh" "$@" >"$work/app.log" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the tour stopped (exit $rc); its last lines:"
  tail -n 20 "$work/app.log"
  exit 1
fi
if [ "$(grep -c . "$work/app.log")" -lt 20 ]; then
  echo "FAIL: the debug log is nearly empty; is OVIDRA_LOG still read?"
  exit 1
fi

# name<TAB>value, one secret a line.
secrets="$work/secrets.tsv"
python3 - "$config" "$script" "$work/data/settings.json" >"$secrets" <<'EOF' || exit 1
import hashlib, json, re, sys

config = json.load(open(sys.argv[1]))
lines = open(sys.argv[2], encoding="utf-8").read().splitlines()
found = {}
for key in ("verifyKeyString", "signingKey", "cipherKey", "cipherIvHigh", "cipherIvLow",
            "cipherDecryptIvHigh", "cipherDecryptIvLow", "statisticsAppKey", "messagingAppKey",
            "messagingVisitorPassword", "venueKeySeed", "alipayPrivateKey", "alipayNotifyKey",
            "wechatApiKey"):
    value = str(config.get(key, ""))
    if value:
        found["configuration " + key] = value
        if value.lower().startswith("0x"):
            found["configuration " + key + " digits"] = value[2:]

# The ID number is what the tour types after tapping its field; the pay password is typed alone.
for i, line in enumerate(lines):
    if line.startswith("type ") and i > 0 and "身份证号" in lines[i - 1]:
        found["ID number"] = line[5:].strip()
pay = [l.strip()[5:] for l in lines if re.fullmatch(r"type \d{6}", l.strip())]
if "ID number" not in found or not pay:
    sys.exit("the tour types no ID number or no pay password")
found["pay password"] = pay[0]
found["pay password digest"] = hashlib.md5(pay[0].encode()).hexdigest()

# The gesture pattern: the dots the tour's first drag passes through (the gesture pad of the
# 375x667 phone: dot centres 106 points apart from 79.5, 278.5), numbered 0 to 8 row by row.
drags = [l.split()[1:] for l in lines if l.startswith("drag ")]
if not drags:
    sys.exit("the tour draws no gesture pattern")
dots = []
for point in drags[0]:
    x, y = (float(v) for v in point.split(","))
    dot = round((y - 278.5) / 106) * 3 + round((x - 79.5) / 106)
    if not dots or dots[-1] != dot:
        dots.append(dot)
found["gesture pattern"] = "".join(str(d) for d in dots)

# What the store keeps of the passwords after the tour.
settings = json.load(open(sys.argv[3])).get("values", {})
def text(v):
    if isinstance(v, dict):
        v = v.get("text", "")
    return v if isinstance(v, str) else ""
for key in ("kUserGesturePassword", "kUserPayword", "kUserloginPassWord", "password"):
    value = text(settings.get(key, ""))
    if len(value) >= 4:
        found["stored " + key] = value
if "stored kUserGesturePassword" not in found:
    sys.exit("the tour stored no gesture pattern")
for name, value in found.items():
    print(f"{name}\t{value}")
EOF

failed=0
while IFS=$'\t' read -r name value; do
  # A short number counts only as a whole word: a port or a count may hold its digits.
  whole=()
  if [[ "$value" =~ ^[0-9]{1,8}$ ]]; then whole=(-w); fi
  where=$(grep -nF "${whole[@]}" -- "$value" "$work/app.log" | cut -d: -f1 | head -n 5 | tr '\n' ' ')
  if [ -n "$where" ]; then
    echo "FAIL: $name appears in the log, line(s) $where"
    failed=1
  fi
done <"$secrets"
[ $failed -eq 0 ] && echo "ok: $(wc -l <"$secrets") secrets, none in $(wc -l <"$work/app.log") log lines"
exit $failed
