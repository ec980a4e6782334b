#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows programs under wine against the Linux simulated station at the
# wire rate of 9615 baud, through a COM port of a wine prefix mapped to the
# station's pseudo-terminal:
#   wine_backup_1000 / wine_restore_1000   kpl27ctl.exe, as ratios of the
#       operation's time to the wire time of the bytes it moved (10 bits a
#       byte), and the whole run of the program (wine's start included)
#   linux_backup_1000 / linux_restore_1000 the Linux kpl27ctl, same station,
#       same run, for the cost wine adds
#   wine_config_idle   CPU of kpl27-config.exe linked and idle for IDLE
#       seconds (default 30), in percent of one core: the program's process,
#       the wine server, and wine's own service processes of the prefix
# Usage: bench/wine-bench.sh LINUX_BUILD_DIR [IDLE_SECONDS]
#   LINUX_BUILD_DIR: a tree with kpl27-sim and kpl27ctl (a Release tree for
#   figures to compare); KPL27_WIN_BUILD: the Windows build (build-win).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
LINUX="$(cd "${1:-build-bench}" && pwd)"
IDLE="${2:-30}"
WIN="$(cd "${KPL27_WIN_BUILD:-$root/build-win}" && pwd)"
KPL27_SIM="$LINUX/sim/kpl27-sim"
CTL="$LINUX/src/cli/kpl27ctl"
COM="${KPL27_TEST_COM:-15}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# shellcheck source=tools/windows/wine-session.sh
. "$root/tools/windows/wine-session.sh"
for f in "$WIN/bin/kpl27ctl.exe" "$WIN/bin/kpl27-config.exe" "$KPL27_SIM" "$CTL"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f" >&2; exit 2; }
done

KPL27_WORK="$(mktemp -d "${TMPDIR:-/tmp}/kpl27-winbench.XXXXXX")"
trap 'wine_session_cleanup; rm -rf "$KPL27_WORK"' EXIT
trap 'exit 130' INT TERM
LINK="$KPL27_WORK/station"
unset DISPLAY WAYLAND_DISPLAY
step "wine prefix" >&2
wine_prefix_start "$COM" "$LINK" >&2
sim_start "$LINK" --pace 9615 --cards 1000

# "ratio result seconds bytes" from a JSON document on stdin; the whole
# run's seconds (argument) as a ratio too.
ratio() {
  python3 -c '
import json, sys
d = json.load(sys.stdin)
w = d["wireBytes"] * 10 / 9615
whole = float(sys.argv[1])
print("%.3f\t%s %.2fs %d bytes; whole run %.2fs = %.3f" % (d["seconds"] / w, d["result"], d["seconds"], d["wireBytes"], whole, whole / w))
' "$1"
}
timed() {
  local start out
  start=$(date +%s.%N)
  out="$("$@")"
  printf '%s' "$out" | ratio "$(python3 -c 'import sys; print(float(sys.argv[1]) - float(sys.argv[2]))' "$(date +%s.%N)" "$start")"
}
wine_ctl() { (cd "$KPL27_WORK" && "$WINE64" "$WIN/bin/kpl27ctl.exe" --port "$COM" --json --quiet "$@"); }
linux_ctl() { (cd "$KPL27_WORK" && "$CTL" --device "$LINK" --json --quiet "$@"); }

printf 'linux_backup_1000\t%s\n' "$(timed linux_ctl cards backup linux.acd)"
printf 'linux_restore_1000\t%s\n' "$(timed linux_ctl --yes cards restore linux.acd)"
printf 'wine_backup_1000\t%s\n' "$(timed wine_ctl cards backup wine.acd)"
printf 'wine_restore_1000\t%s\n' "$(timed wine_ctl --yes cards restore wine.acd)"
cmp -s "$KPL27_WORK/linux.acd" "$KPL27_WORK/wine.acd" || echo "warning: the two backups differ" >&2

# Idle: the window linked, nothing asked of it. Offscreen, so that no X
# server's work is counted.
app="$KPL27_WORK/app"
wine_program_folder "$WIN/bin" "$app" "$COM"
stop_bg "$sim_pid"
sim_start "$LINK" --pace 9615 --cards 1000 --capture "$KPL27_WORK/idle.pcapng"
QT_QPA_PLATFORM=offscreen start_bg "$WINE64" "$app/kpl27-config.exe" > "$KPL27_WORK/window.log" 2>&1
window_pid="$started_pid"
linked() {
  kill -0 "$window_pid" 2>/dev/null || fail "kpl27-config.exe ended: $(tail -n 20 "$KPL27_WORK/window.log")"
  python3 "$root/tools/windows/capture-linked.py" "$KPL27_WORK/idle.pcapng"
}
step "kpl27-config.exe links" >&2
wait_until 90 "kpl27-config.exe did not link" linked
# A moment for the start to settle (pages built, first link checks), then
# IDLE seconds measured from /proc: the program, the wine server (its
# working folder is the prefix's server folder) and the prefix's other
# processes (services, device manager, desktop).
sleep 5
python3 - "$window_pid" "$WINEPREFIX" "$IDLE" "$sim_pid" <<'PY'
import os, sys, time
program, prefix, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
not_wine = {int(sys.argv[4]), os.getpid(), os.getppid()}  # the station, this script, its shell
tick = os.sysconf("SC_CLK_TCK")
st = os.stat(prefix)
server_dir = "server-%x-%x" % (st.st_dev, st.st_ino)

def groups():
    g = {"program": [program], "wineserver": [], "wine services": []}
    for p in os.listdir("/proc"):
        if not p.isdigit() or int(p) == program or int(p) in not_wine:
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/cwd" % p)) == server_dir:
                g["wineserver"].append(int(p))
            elif ("WINEPREFIX=%s" % prefix).encode() in open("/proc/%s/environ" % p, "rb").read().split(b"\0"):
                g["wine services"].append(int(p))
        except OSError:
            pass
    return g

def cpu(pid):
    try:
        f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / tick
    except OSError:
        return 0.0

g = groups()
before = {k: sum(cpu(p) for p in v) for k, v in g.items()}
time.sleep(seconds)
after = {k: sum(cpu(p) for p in v) for k, v in g.items()}
parts = ["%s %.2f%%" % (k, 100 * (after[k] - before[k]) / seconds) for k in g]
total = sum(after[k] - before[k] for k in g)
print("wine_config_idle\t%.2f\t%% of a core over %d s (%s)" % (100 * total / seconds, seconds, ", ".join(parts)))
PY
