# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared by tools/windows/test.sh and bench/wine-bench.sh (sourced, not run):
# a wine prefix of the run's own, a COM port of it mapped to the Linux
# simulated station's pseudo-terminal, and every process started here
# stopped on exit.
#
# The caller sets KPL27_WORK (a fresh folder of the run) and calls
# wine_session_cleanup from its EXIT trap. Every wait is bounded; a failure
# names the step it happened in.

KPL27_CACHE="${KPL27_CACHE:-$HOME/.cache/kpl27}"
WINE64="${KPL27_WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
WINESERVER="${KPL27_WINESERVER:-$(dirname "$WINE64")/wineserver}"
[ -x "$WINESERVER" ] || WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts

wine_session_pids=()
wine_session_step="start"
wine_session_prefix_started=0

step() {
  wine_session_step="$*"
  echo "== [$(date -u +%T)] $*"
}

fail() {
  echo "FAILED in step \"$wine_session_step\": $*" >&2
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; fails the step after SECONDS.
wait_until() {
  local limit="$1" what="$2"
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what (waited ${limit} s)"
    sleep 0.1
  done
}

# Starts a process in the background, remembered for the cleanup; its pid in
# $started_pid.
start_bg() {
  "$@" &
  started_pid=$!
  wine_session_pids+=("$started_pid")
}

# Stops one process started by start_bg and waits for it (bounded).
stop_bg() {
  local pid="$1"
  kill "$pid" 2>/dev/null || return 0
  local end=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$end" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

wine_session_cleanup() {
  local pid
  for pid in "${wine_session_pids[@]}"; do
    stop_bg "$pid"
  done
  if [ "$wine_session_prefix_started" = 1 ]; then
    timeout 20 "$WINESERVER" -k 2>/dev/null || true
  fi
}

# The prefix all runs copy from: made once with wineboot --init, kept in the
# cache under the wine version, so that a second run does not pay for it.
wine_prefix_template() {
  local version
  version="$("$WINE64" --version 2>/dev/null | tr -cs 'A-Za-z0-9.' '-' | sed 's/-$//')"
  local template="$KPL27_CACHE/wineprefix-test-${version}"
  mkdir -p "$KPL27_CACHE"
  (
    flock 8
    if [ ! -f "$template/.kpl27-complete" ]; then
      rm -rf "$template"
      WINEPREFIX="$template" timeout 300 "$WINE64" wineboot --init > "$KPL27_CACHE/wineprefix-test.log" 2>&1 \
        || { echo "wineboot --init failed, see $KPL27_CACHE/wineprefix-test.log" >&2; exit 1; }
      WINEPREFIX="$template" timeout 120 "$WINESERVER" -w
      touch "$template/.kpl27-complete"
    fi
  ) 8> "$KPL27_CACHE/.wineprefix-test.lock" || fail "cannot make the wine prefix"
  echo "$template"
}

# wine_prefix_start COM LINK: a prefix of this run (hard links to the
# template's files where the file system allows it; wine rewrites only the
# registry files, which are copied), COMn mapped to LINK, the wine server
# and the prefix's services up, so that the port exists when a program starts.
wine_prefix_start() {
  local com="$1" link="$2"
  local template
  template="$(wine_prefix_template)" || exit 1
  export WINEPREFIX="$KPL27_WORK/wineprefix"
  mkdir -p "$WINEPREFIX"
  cp -al "$template/drive_c" "$WINEPREFIX/" 2>/dev/null || cp -a "$template/drive_c" "$WINEPREFIX/"
  cp -a "$template"/*.reg "$template/.update-timestamp" "$template/dosdevices" "$WINEPREFIX/"
  ln -sfn "$link" "$WINEPREFIX/dosdevices/com$com"
  # The server stays up between the programs (-k ends it at the end; should
  # this script be killed, it leaves 30 s after the prefix's last program),
  # and its own messages go to a log of the run.
  "$WINESERVER" -p30 > "$KPL27_WORK/wineserver.log" 2>&1
  wine_session_prefix_started=1
  timeout 180 "$WINE64" wineboot > "$KPL27_WORK/wineboot.log" 2>&1 || fail "wineboot did not start the prefix"
}

# sim_start LINK ARGS...: the Linux simulated station on a pseudo-terminal
# linked at LINK; returns once the link is there. Its pid in $sim_pid.
sim_start() {
  local link="$1"
  shift
  rm -f "$link"
  start_bg "$KPL27_SIM" --link "$link" "$@" > "$KPL27_WORK/sim-$(basename "$link").log" 2>&1
  sim_pid="$started_pid"
  wait_until 20 "the simulated station did not make its terminal" test -e "$link"
  kill -0 "$sim_pid" 2>/dev/null || fail "the simulated station ended: $(cat "$KPL27_WORK/sim-$(basename "$link").log")"
}

# wine_program_folder BIN DIR COM: DIR becomes a program folder as installed:
# the build's programs and DLLs (hard links where the file system allows
# it, else copies, so that the program finds itself in DIR) and a
# Config.xml of the run naming COMn, so that nothing is written into the build.
wine_program_folder() {
  local bin="$1" dir="$2" com="$3" f
  mkdir -p "$dir"
  for f in "$bin"/*; do
    case "$(basename "$f")" in
      Config.xml|Window.ini|*.log) ;;
      *) cp -al "$f" "$dir/" 2>/dev/null || cp -a "$f" "$dir/" ;;
    esac
  done
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<Root>\n  <ComPort PortNum="%s" BaudRate="9615"/>\n</Root>\n' "$com" > "$dir/Config.xml"
}
