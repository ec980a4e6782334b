#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Windows installer made by tools/windows/build.sh silently into
# a fresh wine prefix of its own, checks what it installed, starts the
# installed programs, and uninstalls it silently again.
#
# Checked: the installer runs without a question (/S) into the user's
# program folder (%LOCALAPPDATA%\Programs\KPL27-Config); every file CPack
# packed is installed there; every DLL an installed program or DLL imports
# is installed beside it or is Windows' own, and every DLL shipped is
# imported by something shipped (plugins excepted, which Qt loads by name);
# the entry of Programs and Features under HKEY_CURRENT_USER with the
# version; the Start menu shortcuts; the Wireshark dissector in the user's
# plugins; the version resources of the programs and the installer; the
# licences, and THIRD-PARTY.txt naming every DLL shipped; a second install
# over the first; kpl27ctl.exe --version; kpl27-config.exe starts on the installed
# platform plugin (on Xvfb when there is one, else offscreen) and keeps
# running until stopped; the silent uninstaller removes every installed file,
# the shortcuts, the dissector and the registry entries, and the folder.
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

# The version resources Explorer shows (Properties > Details): the build's
# version in the texts, the release's numbers in the fixed part, a build that
# is not a release flagged as a pre-release; a description, the company and
# the copyright; for the three programs and the installer itself.
windres=x86_64-w64-mingw32-windres
command -v "$windres" > /dev/null || fail "$windres is not installed (tools/install-deps.sh --windows)"
numbers="$(echo "${version%%[~+]*}" | awk -F. '{printf "%d, %d, %d, 0", $1, $2, $3}')"
case "$version" in *~*) flags=0x2 ;; *) flags=0x0 ;; esac
for exe in "$inst/kpl27-config.exe" "$inst/kpl27ctl.exe" "$inst/kpl27-sim.exe" "$installer"; do
  rc="$("$windres" -J coff -i "$exe" -O rc 2> /dev/null | tr -d '\r' | sed -n '/VERSIONINFO/,$p')"
  what="$(basename "$exe")"
  [ -n "$rc" ] || fail "$what has no version resource"
  value() { sed -n "s/^ *VALUE \"$1\", L\?\"\(.*\)\"$/\1/p" <<<"$rc" | head -n1; }
  for key in FileVersion ProductVersion; do
    [ "$(value "$key")" = "$version" ] || fail "$what: $key is '$(value "$key")', not $version"
  done
  for key in FileDescription CompanyName; do
    [ -n "$(value "$key")" ] || fail "$what: no $key"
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

log="$build/test-installer-window.log"
if command -v Xvfb > /dev/null; then
  how="on Xvfb with the installed platform plugin"
  # A display of its own: Xvfb picks a free number and writes it to fd 9.
  displayfile="$WINEPREFIX/kpl27-display"
  rm -f "$displayfile"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9> "$displayfile" > /dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  [ -s "$displayfile" ] || fail "Xvfb did not start"
  DISPLAY=":$(tr -d '[:space:]' < "$displayfile")" "$wine" "$inst/kpl27-config.exe" > "$log" 2>&1 &
else
  # Without a display: the offscreen platform of the build tree.
  how="offscreen"
  [ -f "$build/bin/platforms/qoffscreen.dll" ] || fail "no display (Xvfb) and no $build/bin/platforms/qoffscreen.dll"
  QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORM_PLUGIN_PATH="$(cd "$build/bin/platforms" && pwd)" \
    "$wine" "$inst/kpl27-config.exe" > "$log" 2>&1 &
fi
pids+=($!)
window_pid=$!
for _ in $(seq "$run_seconds"); do
  sleep 1
  kill -0 "$window_pid" 2> /dev/null || {
    cat "$log" >&2
    fail "kpl27-config.exe ($how) ended within $run_seconds s"
  }
done
! grep -qi 'could not load the qt platform plugin\|not found\|import_dll' "$log" \
  || { cat "$log" >&2; fail "kpl27-config.exe reports a missing DLL or plugin"; }
note "kpl27-config.exe ran $run_seconds s $how; stopping it"
kill "$window_pid" 2> /dev/null || true
timeout 30 "$wineserver" -k 2> /dev/null || true
wait "$window_pid" 2> /dev/null || true
export WINEDEBUG=-all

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
