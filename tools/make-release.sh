#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a release of KPL27-Config from a clean tree at its tag v<version>
# (the version in CMakeLists.txt), into build-release/<version>/:
#
#   kpl27-config-<version>.tar.gz               the source (git archive of the tag)
#   kpl27-config_<version>_<arch>.deb           the Debian package
#   KPL27-Config-<version>-win64.exe            the Windows installer
#   kpl27-config-<version>-qt-<qt>-source.tar   the exact source of the Qt the
#                                               installer ships, and how it is built
#   SHA256SUMS                                  for sha256sum -c
#
# Everything is built from the source archive itself, unpacked, not from the
# working tree, with SOURCE_DATE_EPOCH at the tag's commit time: two runs from
# the same commit give the same source archive and the same .deb, byte for
# byte. Each artefact is checked before it is listed: the package by
# tools/check-package.sh (its files, metadata, lintian, the packaged program),
# the installer by tools/windows/test-installer.sh under wine, the Qt source
# against the checksums Debian signed, and THIRD-PARTY.md against what the
# installer ships.
#
# Usage: tools/make-release.sh [--snapshot] [--no-windows] [--out DIR]
#   --snapshot    a commit that is not the release tag (its version says so:
#                 <version>~dev+g<commit>); for trying a release, not for
#                 publishing one
#   --no-windows  the source archive and the .deb only (no installer, no Qt
#                 source): not a complete release either
#   --out DIR     where the artefacts go (default build-release/<version>)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

fail() { echo "make-release: $*" >&2; exit 1; }
note() { echo "make-release: $*"; }

snapshot=0
windows=1
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --snapshot) snapshot=1 ;;
    --no-windows) windows=0 ;;
    --out) out="${2:?--out needs a folder}"; shift ;;
    *) echo "usage: $0 [--snapshot] [--no-windows] [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done

# --- the tree: clean, and at the tag of the version it makes -----------------------------
git rev-parse --is-inside-work-tree > /dev/null 2>&1 || fail "not a git clone: a release is made from one"
[ -z "$(git status --porcelain --untracked-files=normal)" ] \
  || fail "the tree has changes that are not committed:
$(git status --short | head -n 20)"
project_version="$(sed -n 's/^project(KPL27Config VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$project_version" ] || fail "no version in CMakeLists.txt"
tag="v$project_version"
if [ "$(git tag --points-at HEAD --list "$tag")" != "$tag" ]; then
  [ "$snapshot" = 1 ] || fail "HEAD is not the release tag $tag (git tag -a $tag first, or --snapshot to try)"
fi
version="$(cmake -DSOURCE="$root" -DRELEASE="$project_version" -P packaging/Version.cmake 2>&1 | sed -n 's/^version=//p')"
[ -n "$version" ] || fail "packaging/Version.cmake names no version"
epoch="$(git log -1 --format=%ct HEAD)"
export SOURCE_DATE_EPOCH="$epoch"
note "KPL27-Config $version from $(git rev-parse --short=12 HEAD) ($(date -u -d "@$epoch" +%F))"

out="${out:-build-release/$version}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/kpl27-config-*.tar.gz "$out"/kpl27-config_*.deb "$out"/KPL27-Config-*-win64.exe \
  "$out"/kpl27-config-*-source.tar "$out"/SHA256SUMS
work="$root/build-release/work"
rm -rf "$work"
mkdir -p "$work"

# --- the source archive -----------------------------------------------------------------------
# git archive stamps every file with the commit's time; gzip -n leaves out
# the name and time of its own, so that the archive depends on the commit alone.
name="kpl27-config-$version"
source_archive="$out/$name.tar.gz"
git archive --format=tar --prefix="$name/" HEAD | gzip -9n > "$source_archive"
# Unpacked into a folder whose name does not change with the commit, so that
# the paths the build sees (and a compiler cache) are the same every time.
src="$work/kpl27-config"
mkdir -p "$src"
tar -xzf "$source_archive" -C "$src" --strip-components=1
[ "$(cmake -DSOURCE="$src" -DRELEASE="$project_version" -P "$src/packaging/Version.cmake" 2>&1 \
     | sed -n 's/^version=//p')" = "$version" ] || fail "the source archive does not know it is $version"
note "source archive: $(basename "$source_archive")"

# --- the Debian package, built and checked from the source archive ------------------------
# The build's paths (a folder of this run) do not reach the programs.
export CXXFLAGS="${CXXFLAGS:+$CXXFLAGS }-ffile-prefix-map=$src=."
(cd "$src" && ./tools/check-package.sh) | tee "$work/check-package.log"
deb="$(ls "$src"/build-pkg/kpl27-config_*.deb)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package is $(dpkg-deb -f "$deb" Version), not $version"
cp "$deb" "$out/"
note "Debian package: $(basename "$deb")"

# --- the Windows installer and the source of the Qt it ships ----------------------------------
if [ "$windows" = 1 ]; then
  KPL27_WIN_BUILD="$work/build-win" KPL27_MANUAL_PDF="$src/build-pkg/src/Veltcfg_KPL27.pdf" \
    "$src/tools/windows/build.sh"
  mismatches="$work/build-win/packaging/notice-mismatches.txt"
  [ ! -s "$mismatches" ] || fail "THIRD-PARTY.md does not name what the installer ships:
$(cat "$mismatches")"
  "$src/tools/windows/test-installer.sh" "$work/build-win"
  installer="$work/build-win/KPL27-Config-$version-win64.exe"
  [ -f "$installer" ] || fail "no installer $installer"
  cp "$installer" "$out/"
  note "Windows installer: $(basename "$installer")"

  # The Qt of the cache the installer was built with: Debian's source package
  # as the build unpacked it (checked against the checksums of its signed
  # .dsc), our patches, and the scripts and options that built it.
  cache="${KPL27_CACHE:-$HOME/.cache/kpl27}"
  qt_prefix="$(sed -n 's|^Qt6_DIR:[A-Z]*=\(.*\)/lib/cmake/Qt6$|\1|p' "$work/build-win/CMakeCache.txt")"
  [ -f "$qt_prefix/.kpl27-complete" ] || fail "no finished Qt cache behind the installer ($qt_prefix)"
  qt_deb="$(head -n1 "$qt_prefix/.kpl27-complete")"   # e.g. 6.4.2+dfsg-10
  qt_upstream="${qt_deb%%+*}"
  qt_upstream="${qt_upstream%%-*}"
  dsc="$cache/src/qt6-base_$qt_deb.dsc"
  [ -f "$dsc" ] || fail "Debian's source package of Qt is not in the cache: $dsc"
  qt_name="kpl27-config-$version-qt-$qt_upstream-source"
  staged="$work/$qt_name"
  mkdir -p "$staged"
  cp "$dsc" "$staged/"
  while read -r sum size file; do
    [ -n "$file" ] || continue
    cp "$cache/src/$file" "$staged/" || fail "the cache lacks $file, named by $(basename "$dsc")"
    [ "$(sha256sum < "$staged/$file" | cut -d' ' -f1)" = "$sum" ] || fail "$file is not the file $(basename "$dsc") names"
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
  cp "$src"/tools/windows/qt-*.patch "$src/tools/windows/build-qt.sh" "$src/tools/windows/mingw64.cmake" "$staged/"
  cat > "$staged/README.txt" <<README
The source of the Qt that KPL27-Config $version for Windows ships
(Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6PrintSupport.dll and the
plugins in platforms\\ and styles\\), under the GNU Lesser General Public
License, version 3.

- qt6-base_$qt_deb.dsc and the files it names: Debian's source package of
  Qt $qt_upstream (qtbase) as the build used it; dpkg-source -x unpacks it
  with Debian's patches (dscverify checks Debian's signature).
- $(cd "$staged" && ls qt-*.patch | tr '\n' ' ')
  our patch(es), applied on top with patch -p1 by build-qt.sh.
- build-qt.sh and mingw64.cmake: how it was configured and built (the
  configure options are in build-qt.sh; MinGW-w64 from Debian 12's
  g++-mingw-w64-x86-64-posix, QT_HOST_PATH=/usr).

A Qt 6.4 built from this source, changed or not, with the same compiler and
options, replaces the DLLs in the program's folder.
README
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$work" -cf "$out/$qt_name.tar" "$qt_name"
  note "Qt source: $qt_name.tar (Debian's qt6-base $qt_deb and our patch)"
fi

# --- the checksums ----------------------------------------------------------------------------
(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\0' | LC_ALL=C sort -z \
   | xargs -0 sha256sum --) > "$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$out/SHA256SUMS"
(cd "$out" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not check"
note "in $out:"
(cd "$out" && ls -l --time-style=+ | tail -n +2)
if [ "$snapshot" = 1 ] || [ "$windows" = 0 ]; then
  note "not a complete release ($([ "$snapshot" = 1 ] && echo "--snapshot ")$([ "$windows" = 0 ] && echo "--no-windows"))"
fi
