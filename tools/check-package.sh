#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (tools/make-package.sh) and checks it: its name,
# the files it holds, its dependencies, the desktop entry and AppStream
# metadata, lintian, and that the packaged program, started from the
# extracted package with its own folder read-only, keeps Config.xml in the
# user's folder ($XDG_CONFIG_HOME). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package check: $*" >&2; exit 1; }

DEB="$(./tools/make-package.sh | tail -n 1)"
BUILD="$(dirname "$DEB")"
# The version this tree builds: the release at its tag, 1.1.0~dev+g<commit> elsewhere.
project_version="$(sed -n 's/^project(KPL27Config VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
version="$(cmake -DSOURCE="$PWD" -DRELEASE="$project_version" -P packaging/Version.cmake 2>&1 | sed -n 's/^version=//p')"
arch="$(dpkg --print-architecture)"
[ "$(basename "$DEB")" = "kpl27-config_${version}_${arch}.deb" ] || fail "unexpected package name $(basename "$DEB")"
[ "$(dpkg-deb -f "$DEB" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$DEB" Version), not $version"
app_id="$(sed -n 's/^KPL27_APP_ID:STRING=//p' "$BUILD/CMakeCache.txt")"
has_target() { ninja -C "$BUILD" -t targets all | grep -q "^$1:"; }

# --- the files ---------------------------------------------------------------------
listing="$(dpkg-deb --contents "$DEB" | awk '{print $NF}')"
expected=(
  ./usr/bin/kpl27-config ./usr/bin/kpl27-sim
  ./usr/share/man/man1/kpl27-config.1.gz ./usr/share/man/man1/kpl27-sim.1.gz
  "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml"
  ./usr/share/doc/kpl27-config/copyright ./usr/share/doc/kpl27-config/changelog.gz
  ./usr/share/doc/kpl27-config/README.Debian
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/kpl27.lua"
  ./usr/share/ansible/collections/ansible_collections/kpl27/config/plugins/modules/kpl27_station.py
  ./usr/share/ansible/collections/ansible_collections/kpl27/config/galaxy.yml
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/kpl27-config.png")
done
if has_target kpl27ctl; then
  expected+=(./usr/bin/kpl27ctl ./usr/share/man/man1/kpl27ctl.1.gz)
fi
if has_target kpl27-manual; then
  expected+=(./usr/share/doc/kpl27-config/Veltcfg_KPL27.pdf)
fi
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$listing" || fail "$f is not in the package"
done
depends="$(dpkg-deb -f "$DEB" Depends)"
for lib in libqt6widgets6 libqt6core6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

T="$(mktemp -d)"
cleanup() { chmod -R u+w "$T" 2>/dev/null || true; rm -rf "$T"; }
trap cleanup EXIT
dpkg-deb -x "$DEB" "$T/root"

# --- metadata and the package as a whole ---------------------------------------------
# The licence and the version, said alike in each file that names them.
doc="$T/root/usr/share/doc/kpl27-config"
grep -qx "License: GPL-3.0-or-later" "$doc/copyright" || fail "the copyright file does not name GPL-3.0-or-later"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$T/root/usr/share/metainfo/$app_id.metainfo.xml" \
  || fail "the AppStream metadata does not name GPL-3.0-or-later"
grep -q "<release version=\"$version\"" "$T/root/usr/share/metainfo/$app_id.metainfo.xml" \
  || fail "the AppStream metadata has no release $version"
[ "$(zcat "$doc/changelog.gz" | head -n1 | cut -d' ' -f1-2)" = "kpl27-config ($version)" ] \
  || fail "the changelog begins '$(zcat "$doc/changelog.gz" | head -n1)', not with $version"
desktop-file-validate "$T/root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$T/root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null \
  || { appstreamcli validate --no-net "$T/root/usr/share/metainfo/$app_id.metainfo.xml" >&2; fail "appstreamcli validate"; }
for page in "$T"/root/usr/share/man/man1/*.1.gz; do
  zcat "$page" | grep -q "^\.SH DESCRIPTION\|^\.SH OPTIONS" || fail "$(basename "$page") has no description"
done
zcat "$T/root/usr/share/man/man1/kpl27-config.1.gz" | grep -q dialout || fail "the manual page does not name the dialout group"
# The installed collection is the one Ansible finds and documents.
if command -v ansible-doc >/dev/null; then
  ANSIBLE_COLLECTIONS_PATH="$T/root/usr/share/ansible/collections" HOME="$T" ansible-doc kpl27.config.kpl27_station >/dev/null \
    || fail "ansible-doc does not read the packaged module"
fi
grep -q "usermod -aG dialout" "$T/root/usr/share/doc/kpl27-config/README.Debian" || fail "README.Debian lacks the dialout step"
lintian_rc=0
lintian --fail-on error "$DEB" >"$T/lintian.txt" 2>&1 || lintian_rc=$?
lintian_out="$(grep -v 'running with root privileges' "$T/lintian.txt" || true)"
if [ "$lintian_rc" -ne 0 ] || grep -q '^E: ' <<<"$lintian_out"; then
  echo "$lintian_out" >&2
  fail "lintian reports errors (exit status $lintian_rc)"
fi
if [ -n "$lintian_out" ]; then
  echo "lintian (no errors):"
  echo "$lintian_out"
fi

# --- the packaged program -------------------------------------------------------------
prog="$T/root/usr/bin/kpl27-config"
[ "$("$prog" --version | head -n1)" = "kpl27-config $version" ] || fail "--version prints '$("$prog" --version)'"
"$prog" --version | grep -q "^License GPL-3.0-or-later: " || fail "--version names no licence: $("$prog" --version)"

# Installed programs cannot write their own folder. Root can write anywhere,
# so as root the program runs as "nobody".
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
chmod 755 "$T"
mkdir -p "$T/xdg" "$T/home"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$T/xdg" "$T/home"
shipped='<Root><ComPort PortNum="2" BaudRate="19200"/></Root>'
printf '%s\n' "$shipped" > "$T/root/usr/bin/Config.xml"
chmod a-w "$T/root/usr/bin/Config.xml" "$T/root/usr/bin"

adapter=/dev/kpl27-check-adapter
"${run_as[@]}" env -i PATH=/usr/bin:/bin HOME="$T/home" XDG_CONFIG_HOME="$T/xdg" QT_QPA_PLATFORM=offscreen \
  "$prog" --port "$adapter" >"$T/out.txt" 2>&1 &
pid=$!
kept="$T/xdg/KPL27-Config/Config.xml"
for _ in $(seq 1 600); do
  { [ -f "$kept" ] && grep -q "Device=\"$adapter\"" "$kept"; } && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
running=yes
kill -0 "$pid" 2>/dev/null || running=no
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$running" = yes ] || { cat "$T/out.txt" >&2; fail "the packaged kpl27-config ended early"; }
[ -f "$kept" ] || { cat "$T/out.txt" >&2; fail "no Config.xml in \$XDG_CONFIG_HOME/KPL27-Config"; }
grep -q 'BaudRate="19200"' "$kept" || fail "the kept Config.xml lost the shipped baud rate: $(cat "$kept")"
[ "$(cat "$T/root/usr/bin/Config.xml")" = "$shipped" ] || fail "the program's own Config.xml was changed"

echo "package check: $(basename "$DEB") passed"
