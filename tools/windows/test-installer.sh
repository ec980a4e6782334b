#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Windows installer made by tools/windows/build.sh into a fresh
# wine prefix of its own, silently and through its pages as a person does on
# Xvfb, checks what it installed, starts the installed programs, and
# uninstalls it silently again.
#
# Checked: the installer runs without a question (/S) into the user's
# program folder (%LOCALAPPDATA%\Programs\KPL27-Config); every file CPack
# packed is installed there; every DLL an installed program or DLL imports
# is installed beside it or is Windows' own, and every DLL shipped is
# imported by something shipped (plugins excepted, which Qt loads by name);
# kpl27-config.exe is a GUI program, kpl27ctl.exe and kpl27-sim.exe console
# programs; the entry of Programs and Features under HKEY_CURRENT_USER with
# the version; the Start menu shortcuts; the Wireshark dissector in the
# user's plugins; the version resources of the programs and the installer;
# the licences, and THIRD-PARTY.txt naming every DLL shipped; a second
# install over the first; kpl27ctl.exe --version; an install through the
# pages into a Start menu folder of the user's choice, which a later install,
# silent or not, keeps; the pages name the program, not NSIS; the program started from the
# last page opens its window and no console; a reinstall cancelled on its
# Welcome page leaves the installed program whole and running, and nothing
# is removed while the Welcome page is up; the program started from its
# Start menu shortcut opens its window (screenshots in BUILD-DIR/screens),
# keeps running until stopped, and keeps Qt's messages in its support log;
# the silent uninstaller removes every installed file, the shortcuts, the
# dissector and the registry entries, and the folder.
#
# Usage: tools/windows/test-installer.sh [BUILD-DIR]     (default build-win)
# The wine prefix is BUILD-DIR/wine-installer-test, made anew each run and
# removed when every check passed (kept for a look when one failed).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-${KPL27_WIN_BUILD:-$root/build-win}}" && pwd)"
run_seconds="${KPL27_RUN_SECONDS:-8}"

fail() { echo "test-installer: FAIL: $*" >&2; exit 1; }
note() { echo "test-installer: $*"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
since() { local ms=$(( $(now_ms) - $1 )); printf '%d.%d s' $(( ms / 1000 )) $(( ms % 1000 / 100 )); }

# --- what to install, and what it must install ---------------------------------------------
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" 2>/dev/null || true)"
[ -n "$version" ] || fail "no CPackConfig.cmake in $build (tools/windows/build.sh first)"
installer="$build/KPL27-Config-$version-win64.exe"
[ -f "$installer" ] || fail "no installer $installer (tools/windows/build.sh makes it)"
# CPack's staging folder holds exactly what the installer packed.
staged="$build/_CPack_Packages/win64/NSIS64/KPL27-Config-$version-win64"
[ -d "$staged" ] || fail "no staging folder $staged (made by cpack -G NSIS64)"
mapfile -t files < <(cd "$staged" && find . -type f | sed 's|^\./||' | sort)
[ "${#files[@]}" -gt 0 ] || fail "the staging folder $staged is empty"

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || fail "wine64 is not installed (tools/install-deps.sh --windows)"
wine_dir="$(dirname "$(readlink -f "$wine")")"
wineserver="$(command -v wineserver || echo "$wine_dir/wineserver")"
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" > /dev/null || fail "$objdump is not installed (tools/install-deps.sh --windows)"
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" > /dev/null || fail "$tool is not installed (tools/install-deps.sh --windows)"
done
screens="$build/screens"
window_texts="$build/bin/window_texts.exe"
[ -f "$window_texts" ] || fail "no $window_texts (tools/windows/build.sh builds it)"

export WINEPREFIX="$build/wine-installer-test"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH

pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  # Only the processes of this script's own prefix.
  [ -d "$WINEPREFIX" ] && timeout 30 "$wineserver" -k 2> /dev/null || true
  if [ "$status" = 0 ]; then
    rm -rf "$WINEPREFIX"
  else
    echo "test-installer: the wine prefix is kept for a look: $WINEPREFIX" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_wine() {  # until every program of the prefix has ended, at most $1 seconds
  timeout "$1" "$wineserver" -w || fail "wine programs still running after $1 s"
}

# Runs a Windows program of the prefix to its end, at most $1 seconds, and
# then waits for what it started (an uninstaller runs on from a copy).
run_wine() {
  local limit=$1 what=$2 rc=0
  shift 2
  timeout "$limit" "$wine" "$@" || rc=$?
  [ "$rc" != 124 ] || fail "$what did not end within $limit s"
  [ "$rc" = 0 ] || fail "$what ended with exit code $rc"
  wait_wine 120
}

rm -rf "$WINEPREFIX"
note "a fresh wine prefix: $WINEPREFIX"
timeout 300 "$wine" wineboot --init > /dev/null 2>&1 || fail "wineboot did not make the prefix"
wait_wine 120

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
inst="$user_dir/AppData/Local/Programs/KPL27-Config"
menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KPL27-Config"
plugins="$user_dir/AppData/Roaming/Wireshark/plugins"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KPL27-Config'
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KPL27-Config'

# --- install ---------------------------------------------------------------------------------
note "installing $(basename "$installer") ($(( $(stat -c %s "$installer") / 1024 / 1024 )) MiB) silently"
start=$(now_ms)
run_wine 300 "the silent install" "$installer" /S
note "installed in $(since "$start")"

[ -d "$inst" ] || fail "nothing in the user's program folder $inst"
for f in "${files[@]}"; do
  [ -f "$inst/$f" ] || fail "not installed: $f"
  cmp -s "$staged/$f" "$inst/$f" || fail "installed differently from the package: $f"
done
[ -f "$inst/Uninstall.exe" ] || fail "no uninstaller in $inst"
note "${#files[@]} files installed, and the uninstaller"

# An update: the same installer again removes the installed program first.
run_wine 300 "installing over the installed program" "$installer" /S
for f in "${files[@]}" Uninstall.exe; do
  [ -f "$inst/$f" ] || fail "not there after installing over the installed program: $f"
done
note "installing over the installed program keeps it whole"

# Every import resolved, nothing shipped for nothing.
lower() { tr '[:upper:]' '[:lower:]'; }
imports_of() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | lower; }
declare -A shipped=() imported=()
for f in "${files[@]}"; do
  case "$f" in */*) ;; *.dll|*.DLL) shipped["$(echo "$f" | lower)"]=1 ;; esac
done
system32="$WINEPREFIX/drive_c/windows/system32"
for f in "${files[@]}"; do
  case "$f" in *.exe|*.dll|*.EXE|*.DLL) ;; *) continue ;; esac
  while read -r dll; do
    [ -n "$dll" ] || continue
    imported["$dll"]=1
    [ -n "${shipped[$dll]:-}" ] && continue
    case "$dll" in api-ms-win-*|ext-ms-win-*) continue ;; esac
    [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    fail "$f imports $dll, which is neither installed nor part of Windows"
  done < <(imports_of "$inst/$f")
done
for dll in "${!shipped[@]}"; do
  [ -n "${imported[$dll]:-}" ] || fail "$dll is shipped but nothing installed imports it"
done
note "every DLL import resolved; no DLL shipped for nothing"

# Programs and Features, per user only.
query() { "$wine" reg query "$1" /v "$2" 2> /dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
[ "$(query "$key" DisplayName)" = "KPL27-Config" ] || fail "no DisplayName KPL27-Config under $key"
[ "$(query "$key" DisplayVersion)" = "$version" ] || fail "DisplayVersion under $key is not $version"
[ -n "$(query "$key" Publisher)" ] || fail "no Publisher under $key"
query "$key" DisplayIcon | grep -qi 'kpl27-config\.exe' || fail "DisplayIcon under $key does not name kpl27-config.exe"
query "$key" UninstallString | grep -qi 'Uninstall\.exe' || fail "no UninstallString under $key"
[ -z "$(query "$machine_key" DisplayName)" ] || fail "an entry under HKEY_LOCAL_MACHINE: the install was not per user"
note "Programs and Features: KPL27-Config $version, under HKEY_CURRENT_USER"

# The Start menu.
[ -f "$menu/KPL27-Config.lnk" ] || fail "no Start menu shortcut $menu/KPL27-Config.lnk"
strings -e l "$menu/KPL27-Config.lnk" | grep -qi 'kpl27-config\.exe' \
  || fail "the Start menu shortcut does not start kpl27-config.exe"
[ -f "$menu/Uninstall.lnk" ] || fail "no Uninstall shortcut in the Start menu"
for f in "${files[@]}"; do
  case "$f" in *.pdf)
    [ -f "$menu/KPL27-Config manual.lnk" ] || fail "the manual $f has no Start menu shortcut" ;;
  esac
done
[ -f "$plugins/kpl27.lua" ] || fail "the Wireshark dissector is not in the user's plugins ($plugins)"
note "Start menu shortcuts and the Wireshark dissector are in place"

# The window is a GUI program: no console opens beside it, and none can end
# it. The command line and the simulated station stay console programs.
subsystem() { "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-fA-F]*[[:space:]]*(\(.*\))$/\1/p'; }
for f in "${files[@]}"; do
  case "$f" in */*) continue ;; *.exe|*.EXE) ;; *) continue ;; esac
  want="Windows CUI"
  [ "$f" = kpl27-config.exe ] && want="Windows GUI"
  got="$(subsystem "$inst/$f")"
  [ "$got" = "$want" ] || fail "$f is a ${got:-unknown} program, not $want"
done
note "kpl27-config.exe is a GUI program; the other programs are console programs"

# The version resources Explorer shows (Properties > Details): the build's
# version in the texts, the release's numbers in the fixed part, a build that
# is not a release flagged as a pre-release; a description, the company and
# the copyright; for the three programs and the installer itself. (Not $key:
# that names the registry key of Programs and Features, asked again below.)
windres=x86_64-w64-mingw32-windres
command -v "$windres" > /dev/null || fail "$windres is not installed (tools/install-deps.sh --windows)"
numbers="$(echo "${version%%[~+]*}" | awk -F. '{printf "%d, %d, %d, 0", $1, $2, $3}')"
case "$version" in *~*) flags=0x2 ;; *) flags=0x0 ;; esac
for exe in "$inst/kpl27-config.exe" "$inst/kpl27ctl.exe" "$inst/kpl27-sim.exe" "$installer"; do
  rc="$("$windres" -J coff -i "$exe" -O rc 2> /dev/null | tr -d '\r' | sed -n '/VERSIONINFO/,$p')"
  what="$(basename "$exe")"
  [ -n "$rc" ] || fail "$what has no version resource"
  value() { sed -n "s/^ *VALUE \"$1\", L\?\"\(.*\)\"$/\1/p" <<<"$rc" | head -n1; }
  for field in FileVersion ProductVersion; do
    [ "$(value "$field")" = "$version" ] || fail "$what: $field is '$(value "$field")', not $version"
  done
  for field in FileDescription CompanyName; do
    [ -n "$(value "$field")" ] || fail "$what: no $field"
  done
  value LegalCopyright | grep -q "^Copyright (C) " || fail "$what: LegalCopyright is '$(value LegalCopyright)'"
  if [ "$exe" != "$installer" ]; then
    grep -q "^ *FILEVERSION $numbers$" <<<"$rc" || fail "$what: the fixed file version is not $numbers"
    grep -q "^ *FILEFLAGS $flags$" <<<"$rc" || fail "$what: FILEFLAGS are not $flags (pre-release: 0x2)"
  fi
done
note "version resources: $version in the three programs and the installer"

# The licences: the program's, and THIRD-PARTY.txt naming every DLL shipped.
for f in LICENSE.txt licenses/THIRD-PARTY.txt licenses/GPL-3.txt licenses/LGPL-3.txt licenses/qt6-base-copyright.txt; do
  [ -f "$inst/$f" ] || fail "no $f in the program folder"
done
grep -q "GPL-3.0-or-later" "$inst/LICENSE.txt" || fail "LICENSE.txt does not name GPL-3.0-or-later"
for f in "${files[@]}"; do
  case "$f" in *.dll|*.DLL)
    grep -qF "$(basename "$f")" "$inst/licenses/THIRD-PARTY.txt" \
      || fail "licenses/THIRD-PARTY.txt does not name $(basename "$f"), which is shipped" ;;
  esac
done
note "the licences and THIRD-PARTY.txt, which names every DLL shipped"

# --- the installed programs start ---------------------------------------------------------------
# A missing DLL or plugin is reported by the loader.
export WINEDEBUG=-all,err+module
out="$(timeout 60 "$wine" "$inst/kpl27ctl.exe" --version 2>&1 | tr -d '\r')" || fail "kpl27ctl.exe --version failed: $out"
echo "$out" | grep -q "$version" || fail "kpl27ctl.exe --version does not name $version: $out"
note "kpl27ctl.exe --version: $(echo "$out" | head -n1)"

export WINEDEBUG=-all

# --- through the installer's pages, as a person: on Xvfb ------------------------------------
# The programs so far ran without a display: the prefix starts afresh on it.
timeout 30 "$wineserver" -k 2> /dev/null || true
wait_wine 60
# A display of its own (Xvfb picks a free number and writes it to fd 9) with
# a window manager, so that the window typed into has the focus. The wine
# programs from here on run on it.
displayfile="$WINEPREFIX/kpl27-display"
rm -f "$displayfile"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9> "$displayfile" > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  sleep 0.1
done
[ -s "$displayfile" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '[:space:]' < "$displayfile")"
openbox --sm-disable > /dev/null 2>&1 &
pids+=($!)
mkdir -p "$screens"
rm -f "$screens"/installer-*.png "$screens"/started-from-finish-page.png "$screens"/kpl27-config-start-menu.png \
  "$screens"/*-console.png
shot() { import -window root "$screens/$1.png" 2> /dev/null || true; }
setup_title="KPL27-Config Setup"
# What the installer's window shows now (its title, then each control).
page() { "$wine" "$window_texts" "$setup_title" 2> /dev/null | tr -d '\r' || true; }
# Waits until the installer shows text (a page's heading), at most $2 s.
wait_page() {
  local end=$((SECONDS + ${2:-60}))
  until page | grep -qF -- "$1"; do
    [ "$SECONDS" -lt "$end" ] || { shot "installer-failed"; fail "the installer did not show \"$1\" (screen: $screens/installer-failed.png)"; }
    sleep 0.3
  done
}
# Keys typed into the installer's window, as a person types them (its
# title has a blank after it on the later pages).
press() {
  local id
  id="$(xdotool search --onlyvisible --name "^$setup_title" 2> /dev/null | head -n1)"
  [ -n "$id" ] || { shot "installer-failed"; fail "no installer window to type into"; }
  xdotool windowactivate --sync "$id" 2> /dev/null || xdotool windowfocus --sync "$id"
  xdotool key --clearmodifiers "$@"
}
# The visible windows' titles, one a line.
window_titles() { xdotool search --onlyvisible --name '.' 2> /dev/null | while read -r w; do xdotool getwindowname "$w" 2> /dev/null; done; }
main_window_shown() { window_titles | grep -q '^KPL27-Config - '; }
# A console window of the program (the title wine gives one) must not show.
no_console() {
  ! window_titles | grep -qi 'kpl27-config\.exe\|conhost\|wineconsole' \
    || { shot "$1"; fail "a console window shows beside the program ($(window_titles | tr '\n' '|'), screen: $screens/$1.png)"; }
}
wait_for() {  # SECONDS WHAT COMMAND...
  local limit=$1 what=$2 end=$((SECONDS + $1))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || { shot "installer-failed"; fail "$what (waited $limit s; screen: $screens/installer-failed.png)"; }
    sleep 0.3
  done
}
chosen_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Intercom Tools"

note "installing through the pages into the Start menu folder \"Intercom Tools\""
"$wine" "$installer" > "$build/test-installer-pages.log" 2>&1 &
installer_pid=$!
pids+=($installer_pid)
wait_page "Welcome to KPL27-Config Setup" 120
shot "installer-welcome"
press Return
wait_page "License Agreement"
# The line under the pages names the program, not the NSIS version.
page | grep -q 'Nullsoft' && { shot "installer-branding"; fail "the installer's pages name NSIS: $(page | grep Nullsoft)"; }
page | grep -qxF $'Static\tKPL27-Config '"$version" \
  || { shot "installer-branding"; fail "the installer's pages do not name KPL27-Config $version: $(page)"; }
press Return
wait_page "Choose Install Location"
press Return
wait_page "Choose Start Menu Folder"
# The folder name is the page's edit field: written over as a person does.
press End shift+Home BackSpace
xdotool type --delay 20 "Intercom Tools"
wait_page $'Edit\tIntercom Tools' 20
shot "installer-start-menu"
press Return
wait_page "Completing KPL27-Config Setup" 300
shot "installer-finish"
# Finish with "Run KPL27-Config" ticked: the program starts from the last page.
press Return
wait_for 60 "the installer did not end" bash -c "! kill -0 $installer_pid 2> /dev/null"
wait_for 90 "the program started from the last page shows no window" main_window_shown
sleep 3
no_console "finish-page-console"
shot "started-from-finish-page"
[ -f "$chosen_menu/KPL27-Config.lnk" ] || fail "no shortcut in the chosen Start menu folder: $(ls "$chosen_menu" 2>&1)"
[ ! -e "$menu" ] || fail "the old Start menu folder is still there: $(ls -A "$menu")"
note "installed through the pages; the program started from the last page without a console"

# --- a reinstall cancelled on its Welcome page --------------------------------------------------
note "a reinstall cancelled on its Welcome page, with the program running"
# The program's process in this prefix (other prefixes on the machine are
# not this test's).
window_pid_of() {
  local pid
  for pid in $(pgrep -f 'kpl27-config\.exe'); do
    if tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}
running="$(window_pid_of)"
[ -n "$running" ] || fail "the program started from the last page is not running"
"$wine" "$installer" > "$build/test-installer-cancel.log" 2>&1 &
installer_pid=$!
pids+=($installer_pid)
wait_page "Welcome to KPL27-Config Setup" 120
sleep 2  # what the installer would do before its first page is done by now
for f in "${files[@]}" Uninstall.exe; do
  [ -f "$inst/$f" ] || fail "removed while the Welcome page is up: $f"
done
[ -f "$chosen_menu/KPL27-Config.lnk" ] || fail "the Start menu shortcut was removed while the Welcome page is up"
[ "$(query "$key" DisplayName)" = "KPL27-Config" ] || fail "the entry of Programs and Features was removed while the Welcome page is up"
press Escape
wait_for 30 "Cancel asked nothing" bash -c "'$wine' '$window_texts' '$setup_title' 2> /dev/null | grep -q 'Are you sure'"
shot "installer-cancel"
xdotool key --clearmodifiers Return  # Yes, the question's default: quit
wait_for 60 "the installer did not end on Cancel" bash -c "! kill -0 $installer_pid 2> /dev/null"
for f in "${files[@]}" Uninstall.exe; do
  [ -f "$inst/$f" ] || fail "a cancelled reinstall removed $f"
done
[ -f "$chosen_menu/KPL27-Config.lnk" ] || fail "a cancelled reinstall removed the Start menu shortcut"
kill -0 "$running" 2> /dev/null || fail "the running program ended with the cancelled reinstall"
main_window_shown || fail "the program's window is gone after the cancelled reinstall"
note "Cancel on Welcome: the installed program is whole and still running"
timeout 30 "$wineserver" -k 2> /dev/null || true

# --- upgrades keep the chosen Start menu folder ---------------------------------------------------
run_wine 300 "a silent install over the one through the pages" "$installer" /S
[ -f "$chosen_menu/KPL27-Config.lnk" ] || fail "a silent install moved the Start menu shortcut out of \"Intercom Tools\""
[ ! -e "$menu" ] || fail "a silent install made the Start menu folder $menu besides the chosen one"
"$wine" "$installer" > "$build/test-installer-again.log" 2>&1 &
installer_pid=$!
pids+=($installer_pid)
wait_page "Welcome to KPL27-Config Setup" 120
press Return
wait_page "License Agreement"
press Return
wait_page "Choose Install Location"
press Return
wait_page "Choose Start Menu Folder"
page | grep -qF $'Edit\tIntercom Tools' || { shot "installer-failed"; fail "the Start Menu page does not offer the chosen folder: $(page)"; }
press Return
wait_page "Completing KPL27-Config Setup" 300
# Run unticked (its mnemonic): the program is started from its shortcut below.
press alt+r Return
wait_for 60 "the installer did not end" bash -c "! kill -0 $installer_pid 2> /dev/null"
wait_wine 120
[ -f "$chosen_menu/KPL27-Config.lnk" ] || fail "an install through the pages moved the Start menu shortcut"
[ ! -e "$menu" ] || fail "an install through the pages made the Start menu folder $menu"
note "upgrades, silent and through the pages, keep the Start menu folder \"Intercom Tools\""

# --- the program from its Start menu shortcut ------------------------------------------------------
# A missing DLL or plugin is reported by the loader.
log="$build/test-installer-window.log"
support_log="$user_dir/AppData/Roaming/KPL27-Config/KPL27-Config.log"
rm -f "$support_log"
export WINEDEBUG=-all,err+module
# Qt's messages about the screens, which the support log keeps.
QT_LOGGING_RULES="qt.qpa.screen=true" "$wine" start /unix "$chosen_menu/KPL27-Config.lnk" > "$log" 2>&1 &
pids+=($!)
wait_for 90 "the program started from its Start menu shortcut shows no window" main_window_shown
for _ in $(seq "$run_seconds"); do
  sleep 1
  [ -n "$(window_pid_of)" ] || { cat "$log" >&2; fail "kpl27-config.exe ended within $run_seconds s"; }
done
no_console "start-menu-console"
shot "kpl27-config-start-menu"
! grep -qi 'could not load the qt platform plugin\|not found\|import_dll' "$log" \
  || { cat "$log" >&2; fail "kpl27-config.exe reports a missing DLL or plugin"; }
[ -s "$support_log" ] || fail "Qt's messages are not in the support log $support_log"
note "the support log begins: $(head -n 1 "$support_log" | tr -d '\r')"
note "kpl27-config.exe from its Start menu shortcut ran $run_seconds s on Xvfb with its window and no console;" \
  "Qt's messages in its support log; screenshots in $screens"
timeout 30 "$wineserver" -k 2> /dev/null || true
export WINEDEBUG=-all
menu="$chosen_menu"

# Files the program wrote in its folder (its settings) are the user's: the
# uninstaller leaves them.
mapfile -t written < <(cd "$inst" && find . -type f | sed 's|^\./||' | sort \
  | comm -23 - <(printf '%s\n' "${files[@]}" Uninstall.exe | sort))
[ "${#written[@]}" = 0 ] || note "the program wrote in its folder: ${written[*]}"

# --- uninstall -----------------------------------------------------------------------------
start=$(now_ms)
run_wine 120 "the silent uninstall" "$inst/Uninstall.exe" /S
note "uninstalled in $(since "$start")"
for f in "${files[@]}" Uninstall.exe; do
  [ ! -e "$inst/$f" ] || fail "left behind by the uninstaller: $f"
done
if [ "${#written[@]}" = 0 ]; then
  [ ! -e "$inst" ] || fail "the program folder is still there: $(ls -A "$inst")"
else
  left="$(cd "$inst" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"
  [ "$left" = "$(printf '%s ' "${written[@]}")" ] || fail "left in the program folder: $left"
fi
[ ! -e "$menu" ] || fail "the Start menu folder is still there: $(ls -A "$menu")"
[ ! -e "$plugins/kpl27.lua" ] || fail "the Wireshark dissector is still in the user's plugins"
[ -z "$(query "$key" DisplayName)" ] || fail "the entry of Programs and Features is still there"
note "the uninstaller removed the program, its shortcuts, the dissector and its registry entries"
note "PASS"
