#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows programs' tests under wine64, in a wine prefix of the run's own
# (copied from a template made once and cached under the wine version):
#
#   core    the core's GoogleTest programs (frames, command classes, data
#           files, the Win32 port's error words) through CTest in the
#           Windows build tree, without a display;
#   serial  the Win32 serial port and the communication thread against the
#           Linux simulated station, whose pseudo-terminal the prefix maps to
#           COMn: identity, a 1000-card backup equal byte for byte to the
#           Linux kpl27ctl's, a refused command, an unplugged port that
#           comes back, a port of another file type (COMn+1, a file)
#           (windows_serial_e2e.exe);
#   ctl     kpl27ctl.exe info --json and cards backup against the station,
#           compared with the Linux kpl27ctl's from the same station,
#           Ctrl+C typed on its console at a question and in a trace, and
#           the programs on a console (the console's code pages put back,
#           the window's --version) (test_windows_programs.exe);
#   window  kpl27-config.exe on Xvfb with a Config.xml in its folder naming
#           the COM port: it must link (the station's capture shows the model
#           asked, answered and acknowledged); a screenshot is kept in
#           build-win/screens/ for a person to look at.
#
# Usage: tools/windows/test.sh [STAGE...] [-R CORE-TEST-REGEX]
#   STAGE: core, serial, ctl, window (default: all, in that order)
# Environment: KPL27_WIN_BUILD (build-win), KPL27_LINUX_BUILD (build: the
#   Linux kpl27-sim and kpl27ctl), KPL27_SIM, KPL27_LINUX_CTL, KPL27_TEST_COM
#   (15), KPL27_SCREENS (build-win/screens), KPL27_KEEP=1 keeps the run's
#   folder (logs, captures, the prefix).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${KPL27_WIN_BUILD:-$root/build-win}" 2>/dev/null && pwd)" \
  || { echo "No Windows build in ${KPL27_WIN_BUILD:-$root/build-win} (tools/windows/build.sh)" >&2; exit 2; }
linux_build="${KPL27_LINUX_BUILD:-$root/build}"
KPL27_SIM="${KPL27_SIM:-$linux_build/sim/kpl27-sim}"
linux_ctl="${KPL27_LINUX_CTL:-$linux_build/src/cli/kpl27ctl}"
com="${KPL27_TEST_COM:-15}"
screens="${KPL27_SCREENS:-$build/screens}"
serial=2026121401

stages=()
core_regex=""
while [ $# -gt 0 ]; do
  case "$1" in
    core|serial|ctl|window) stages+=("$1") ;;
    -R) core_regex="${2:?-R needs a regular expression}"; shift ;;
    *) echo "usage: $0 [core|serial|ctl|window]... [-R CORE-TEST-REGEX]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#stages[@]} -gt 0 ] || stages=(core serial ctl window)
wants() { [[ " ${stages[*]} " == *" $1 "* ]]; }

# shellcheck source=tools/windows/wine-session.sh
. "$here/wine-session.sh"
[ -x "$WINE64" ] || { echo "wine64 is not installed (tools/install-deps.sh --windows)" >&2; exit 2; }
[ -d "$build/bin" ] || { echo "No Windows build in $build (tools/windows/build.sh)" >&2; exit 2; }
if wants serial || wants ctl || wants window; then
  for f in "$KPL27_SIM" "$linux_ctl"; do
    [ -x "$f" ] || { echo "No Linux $(basename "$f") at $f: build the Linux tree first (or set KPL27_LINUX_BUILD)" >&2; exit 2; }
  done
fi
# The Linux programs may be a sanitizer build: their leak report at exit is
# not what is tested here.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

KPL27_WORK="$(mktemp -d "${TMPDIR:-/tmp}/kpl27-wintest.XXXXXX")"
cleanup() {
  local rc=$?
  wine_session_cleanup
  if [ "${KPL27_KEEP:-0}" = 1 ] || [ "$rc" != 0 ]; then
    echo "The run's folder (logs, captures): $KPL27_WORK" >&2
    rm -rf "$KPL27_WORK/wineprefix"
  else
    rm -rf "$KPL27_WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
began=$SECONDS
link="$KPL27_WORK/station"

if wants window; then
  step "Xvfb and a window manager for the window"
  exec 9> "$KPL27_WORK/display"
  start_bg Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp > "$KPL27_WORK/xvfb.log" 2>&1
  exec 9>&-
  wait_until 30 "Xvfb did not start: $(cat "$KPL27_WORK/xvfb.log" 2>/dev/null)" test -s "$KPL27_WORK/display"
  display=":$(head -n1 "$KPL27_WORK/display")"
  DISPLAY="$display" start_bg openbox --sm-disable > "$KPL27_WORK/openbox.log" 2>&1
fi

step "wine prefix of this run (COM$com mapped to the station's terminal)"
# The prefix's desktop process starts with the display the window will use;
# the test programs themselves run without one.
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${display:-}" ]; then export DISPLAY="$display"; fi
wine_prefix_start "$com" "$link"
unset DISPLAY

if wants core; then
  step "core tests under wine"
  # A failing core test does not keep the end-to-end stages from running.
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure ${core_regex:+-R "$core_regex"} \
    || core_failed=1
fi

if wants serial; then
  step "serial port and communication thread against the station on COM$com"
  [ -f "$build/bin/windows_serial_e2e.exe" ] || fail "no windows_serial_e2e.exe in $build/bin"
  # The station refuses the first card added and goes away for 3 s on the
  # first master card setting.
  sim_start "$link" --cards 1000 --serial "$serial" --fault c7:refuse:1 --fault c5:vanish:1 --vanish-ms 3000
  "$linux_ctl" --device "$link" --json --quiet cards backup "$KPL27_WORK/linux-serial.acd" > "$KPL27_WORK/linux-serial.json" \
    || fail "the Linux kpl27ctl could not back up the station: $(cat "$KPL27_WORK/linux-serial.json")"
  # A COM port that leads to a plain file: Windows does not call it a
  # character device.
  file_com=$((com + 1))
  : > "$KPL27_WORK/not-a-port"
  ln -sfn "$KPL27_WORK/not-a-port" "$WINEPREFIX/dosdevices/com$file_com"
  (cd "$KPL27_WORK" && KPL27_TEST_COM="$com" KPL27_TEST_FILE_COM="$file_com" KPL27_TEST_SERIAL="$serial" \
    KPL27_TEST_BACKUP="linux-serial.acd" \
    QT_QPA_PLATFORM=offscreen timeout 300 "$WINE64" "$build/bin/windows_serial_e2e.exe") \
    || fail "windows_serial_e2e.exe failed (output above)"
  stop_bg "$sim_pid"
fi

if wants ctl; then
  step "kpl27ctl.exe info --json and cards backup against the station on COM$com"
  sim_start "$link" --cards 1000 --serial "$serial"
  "$linux_ctl" --device "$link" --json info > "$KPL27_WORK/linux-info.json" || fail "the Linux kpl27ctl info failed"
  "$linux_ctl" --device "$link" --json --quiet cards backup "$KPL27_WORK/linux.acd" > /dev/null \
    || fail "the Linux kpl27ctl backup failed"
  ctl_exe() { (cd "$KPL27_WORK" && timeout 300 "$WINE64" "$build/bin/kpl27ctl.exe" --port "$com" "$@"); }
  ctl_exe --json info > "$KPL27_WORK/win-info.json" || fail "kpl27ctl.exe info failed: $(cat "$KPL27_WORK/win-info.json")"
  python3 - "$KPL27_WORK/linux-info.json" "$KPL27_WORK/win-info.json" <<'PY' || fail "kpl27ctl.exe info differs from the Linux kpl27ctl's"
import json, sys
linux, win = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:3])
# The station's answers must agree; the line's figures are timings and
# counts of this run, so both sides need only the same figures of a clean line.
lbus, wbus = linux.pop("bus", None), win.pop("bus", None)
clean = lambda bus: isinstance(bus, dict) and all(bus.get(k) == 0 for k in ("checksumFailures", "collisions", "echoBytes"))
if win != linux or win.get("result") != "done" or not clean(wbus) or not clean(lbus) or set(wbus) != set(lbus):
    linux["bus"], win["bus"] = lbus, wbus
    print("Linux:  ", json.dumps(linux, sort_keys=True), "\nWindows:", json.dumps(win, sort_keys=True))
    sys.exit(1)
PY
  ctl_exe --json --quiet cards backup win.acd > "$KPL27_WORK/win-backup.json" \
    || fail "kpl27ctl.exe cards backup failed: $(cat "$KPL27_WORK/win-backup.json")"
  cmp "$KPL27_WORK/linux.acd" "$KPL27_WORK/win.acd" || fail "the backup of kpl27ctl.exe differs from the Linux kpl27ctl's"

  # Ctrl+C typed on a console (a tmux terminal; wine's console reads it):
  # a question ends as interrupted and a trace stops cleanly, both with 130.
  # Wine's console goes on reading through Ctrl+C, so the question's line
  # is ended by an Enter after it, as an installer would press it.
  step "kpl27ctl.exe on a console: Ctrl+C at a question and in a trace"
  tmux_=(tmux -L "kpl27-wine-$$")
  # NAME ARGS...: kpl27ctl.exe in a terminal of its own, which stays 30 s
  # after the program for its screen to be read; NAME.rc appears whole,
  # with the exit code, when it ends.
  console_ctl() {
    local name="$1"
    shift
    "${tmux_[@]}" new-session -d -s "$name" -x 160 -y 40 \
      "cd '$KPL27_WORK' && '$WINE64' '$build/bin/kpl27ctl.exe' --port $com $*; echo \$? > $name.rc.part; mv $name.rc.part $name.rc; sleep 30"
  }
  screen_has() { "${tmux_[@]}" capture-pane -p -t "$1" | grep -q -- "$2"; }
  ended_with() { [ "$(cat "$KPL27_WORK/$1.rc" 2>/dev/null)" = "$2" ]; }
  console_ctl ask cards restore linux.acd
  wait_until 60 "kpl27ctl.exe did not ask before the restore" screen_has ask "Whether to continue"
  "${tmux_[@]}" send-keys -t ask C-c
  sleep 1
  "${tmux_[@]}" send-keys -t ask Enter
  wait_until 30 "kpl27ctl.exe did not end after Ctrl+C at the question" test -f "$KPL27_WORK/ask.rc"
  screen_has ask "Interrupted at the question" && ended_with ask 130 \
    || fail "Ctrl+C at the question: exit $(cat "$KPL27_WORK/ask.rc"), screen: $("${tmux_[@]}" capture-pane -p -t ask)"
  # The programs on a console as cmd.exe starts them: kpl27ctl.exe puts the
  # console's code pages back, kpl27-config.exe answers --version there.
  "${tmux_[@]}" new-session -d -s programs -x 160 -y 50 \
    "cd '$KPL27_WORK' && KPL27_TEST_CONSOLE=1 '$WINE64' '$build/bin/test_windows_programs.exe' --gtest_output=xml:programs.xml; echo \$? > programs.rc.part; mv programs.rc.part programs.rc; sleep 30"
  wait_until 120 "test_windows_programs.exe did not end on its console" test -f "$KPL27_WORK/programs.rc"
  ended_with programs 0 && [ -f "$KPL27_WORK/programs.xml" ] && ! grep -q '<skipped' "$KPL27_WORK/programs.xml" \
    || fail "the programs on a console: exit $(cat "$KPL27_WORK/programs.rc"), screen: $("${tmux_[@]}" capture-pane -p -S -60 -t programs)"
  console_ctl trace monitor
  wait_until 60 "the trace showed no record" screen_has trace "write name list"
  "${tmux_[@]}" send-keys -t trace C-c
  wait_until 30 "kpl27ctl.exe did not end after Ctrl+C in the trace" test -f "$KPL27_WORK/trace.rc"
  screen_has trace "Trace stopped after" && ended_with trace 130 \
    || fail "Ctrl+C in the trace: exit $(cat "$KPL27_WORK/trace.rc"), screen: $("${tmux_[@]}" capture-pane -p -t trace)"
  "${tmux_[@]}" kill-server 2>/dev/null || true
  stop_bg "$sim_pid"
fi

if wants window; then
  step "kpl27-config.exe on Xvfb links to the station on COM$com"
  # The program's folder as an installed one: the build's files beside a
  # Config.xml of this run, so that nothing is written into the build tree.
  app="$KPL27_WORK/app"
  wine_program_folder "$build/bin" "$app" "$com"
  sim_start "$link" --cards 1000 --serial "$serial" --capture "$KPL27_WORK/window.pcapng"
  DISPLAY="$display" start_bg "$WINE64" "$app/kpl27-config.exe" > "$KPL27_WORK/window.log" 2>&1
  window_pid="$started_pid"
  # Linked: the program asked the model (0x37), the station answered and the
  # program acknowledged the answer, as the station's capture shows it.
  linked() {
    kill -0 "$window_pid" 2>/dev/null || fail "kpl27-config.exe ended: $(tail -n 20 "$KPL27_WORK/window.log")"
    python3 "$here/capture-linked.py" "$KPL27_WORK/window.pcapng"
  }
  wait_until 90 "kpl27-config.exe did not link to the station" linked
  shown() { DISPLAY="$display" xdotool search --onlyvisible --name '^KPL27-Config' > "$KPL27_WORK/window.id" 2>/dev/null; }
  # What the screen shows when the window does not: kept for the failure.
  picture() { mkdir -p "$screens"; DISPLAY="$display" import -window root "$screens/kpl27-config-failed.png" || true; }
  if ! (wait_until 60 "the main window did not show" shown); then
    picture
    fail "the main window did not show (screen: $screens/kpl27-config-failed.png)"
  fi
  # The status bar follows the link by a queued call and a repaint: a
  # moment for it, then the picture for a person to look at.
  sleep 2
  mkdir -p "$screens"
  DISPLAY="$display" import -window root "$screens/kpl27-config-linked.png" || fail "no screenshot"
  echo "Screenshot: $screens/kpl27-config-linked.png"
  stop_bg "$window_pid"
  stop_bg "$sim_pid"
fi

if [ "${core_failed:-0}" = 1 ]; then
  wine_session_step="core tests under wine"
  fail "core tests failed (output above; the other stages passed)"
fi
echo "Windows tests passed (${stages[*]}) in $((SECONDS - began)) s"
