#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# kpl27ctl against the simulated station at the wire rate: a backup and a
# restore of 1000 cards, each as a ratio of the operation's time to the wire
# time of the bytes it moved (10 bits a byte at 9615 baud); the backup through
# an adapter that echoes every byte, as a ratio to the backup without; then the backup
# through a device server (RFC 2217) that holds every answer back 150 ms, and
# again with everything captured to a pcapng file (--capture), with the peak
# memory of both runs: the capture must cost no measurable time and no memory
# that grows with the traffic. Then site files against the same 1000 cards:
#   site_plan_1000     plan of a station that matches its file (identity,
#                      parameters, tags, name list, 1000 cards read), as a
#                      ratio to the wire time
#   site_apply_param   apply of one changed parameter: seconds and bus bytes
#   site_apply_card    apply of one changed card (one deleted, one added)
#   download_all       today's way for the parameter: download of the whole device file
# Usage: bench/cli-bench.sh BUILD_DIR   (a Release tree with kpl27ctl and kpl27-sim)
set -euo pipefail
BUILD="${1:-build-bench}"
WORK="$(mktemp -d)"
LINK="$WORK/station"
"$BUILD/sim/kpl27-sim" --link "$LINK" --pace 9615 --cards 1000 >/dev/null &
SIM=$!
trap 'kill $SIM 2>/dev/null || true; rm -rf "$WORK"' EXIT
for _ in $(seq 1 100); do [ -e "$LINK" ] && break; sleep 0.05; done
ratio() {
  python3 -c 'import json,sys; d=json.load(sys.stdin); w=d["wireBytes"]*10/9615; print("%.3f" % (d["seconds"]/w), d["result"], "%.2fs" % d["seconds"], int(d["wireBytes"]), "bytes")'
}
figures() {
  python3 -c 'import json,sys; d=json.load(sys.stdin); print("%.2f\ts, %d bytes, %s" % (d["seconds"], d["wireBytes"], " ".join(d.get("written", [])) or d["result"]))'
}
ctl() { "$BUILD/src/cli/kpl27ctl" --device "$LINK" --json --quiet --yes "$@"; }
printf 'cli_backup_1000\t%s\n' "$("$BUILD/src/cli/kpl27ctl" --device "$LINK" --json --quiet cards backup "$WORK/cards.acd" | ratio)"
printf 'cli_restore_1000\t%s\n' "$("$BUILD/src/cli/kpl27ctl" --device "$LINK" --json --quiet --yes cards restore "$WORK/cards.acd" | ratio)"

# The backup through an adapter that hands every byte sent back (--echo),
# as a ratio to the backup without it (target <= 1.03); the better of two
# runs each, taken in turn.
ECHOLINK="$WORK/echo-station"
"$BUILD/sim/kpl27-sim" --link "$ECHOLINK" --pace 9615 --cards 1000 --echo >/dev/null &
ECHOSIM=$!
trap 'kill $SIM $ECHOSIM 2>/dev/null || true; rm -rf "$WORK"' EXIT
for _ in $(seq 1 100); do [ -e "$ECHOLINK" ] && break; sleep 0.05; done
seconds() { "$BUILD/src/cli/kpl27ctl" --device "$1" --json --quiet cards backup "$WORK/timed.acd" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["seconds"] if d["result"] == "done" else "nan")'; }
clean=(); echoed=()
for _ in 1 2; do clean+=("$(seconds "$LINK")"); echoed+=("$(seconds "$ECHOLINK")"); done
python3 - "${clean[@]}" "${echoed[@]}" <<'PY'
import sys
c = min(float(x) for x in sys.argv[1:3]); e = min(float(x) for x in sys.argv[3:5])
print("cli_backup_1000_echo\t%.3f\tx the echo-free backup (%.2f s against %.2f s; target <= 1.03)" % (e / c, e, c))
PY

PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$BUILD/sim/kpl27-sim" --listen "rfc2217://127.0.0.1:$PORT" --latency 150 --pace 9615 --cards 1000 >/dev/null &
NETSIM=$!
trap 'kill $SIM $ECHOSIM $NETSIM 2>/dev/null || true; rm -rf "$WORK"' EXIT
for _ in $(seq 1 100); do grep -q ":$(printf '%04X' "$PORT") .* 0A " /proc/net/tcp && break; sleep 0.05; done
printf 'cli_backup_1000_latency150\t%s\n' "$("$BUILD/src/cli/kpl27ctl" --device "rfc2217://127.0.0.1:$PORT" --json --quiet cards backup "$WORK/net.acd" | ratio)"
# The backup with and without the capture: wire-time ratio and peak memory.
measured() {
  python3 - "$@" <<'PY'
import json, resource, subprocess, sys
out = subprocess.run(sys.argv[1:], capture_output=True, text=True, check=True).stdout
d = json.loads(out)
rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
w = d["wireBytes"] * 10 / 9615
print("%.3f" % (d["seconds"] / w), d["result"], "%.2fs" % d["seconds"], "peak %d KiB" % rss)
PY
}
plain="$(measured "$BUILD/src/cli/kpl27ctl" --device "$LINK" --json --quiet cards backup "$WORK/plain.acd")"
captured="$(measured "$BUILD/src/cli/kpl27ctl" --device "$LINK" --json --quiet --capture "$WORK/backup.pcapng" cards backup "$WORK/captured.acd")"
printf 'cli_backup_1000_plain\t%s\n' "$plain"
printf 'cli_backup_1000_captured\t%s\t%d capture bytes\n' "$captured" "$(stat -c %s "$WORK/backup.pcapng")"
ctl export "$WORK/site.yaml" >/dev/null
printf 'site_plan_1000\t%s\n' "$(ctl plan "$WORK/site.yaml" | ratio)"
sed -i 's/^  MonTime: 30 /  MonTime: 60 /' "$WORK/site.yaml"
printf 'site_apply_param\t%s\n' "$(ctl apply --backup-dir "$WORK/backups" "$WORK/site.yaml" | figures)"
sed -i '/{card: "10000001", user_code: 1}/d' "$WORK/site.yaml"
echo '  - {card: "10004712", user_code: 5}' >>"$WORK/site.yaml"
printf 'site_apply_card\t%s\n' "$(ctl apply --backup-dir "$WORK/backups" "$WORK/site.yaml" | figures)"
ctl upload "$WORK/site.ddx" >/dev/null
start=$(date +%s.%N)
ctl download "$WORK/site.ddx" >/dev/null
printf 'download_all\t%.2f\ts (parameters, tags, name list, button map)\n' "$(python3 -c 'import sys; print(float(sys.argv[1]) - float(sys.argv[2]))' "$(date +%s.%N)" "$start")"
