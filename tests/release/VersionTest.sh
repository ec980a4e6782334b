#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What version a tree builds, for every way a tree comes to be built: a
# clone before and at the release tag and after it, git archive's source
# archives of those commits (also kept in a repository of someone else's),
# and a plain copy. packaging/Version.cmake decides; this asks it about real
# repositories made here.
#
#   VersionTest.sh <source tree>
set -euo pipefail
src="$(cd "$1" && pwd)"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
export HOME="$T" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=dev GIT_AUTHOR_EMAIL=dev@example.org \
  GIT_COMMITTER_NAME=dev GIT_COMMITTER_EMAIL=dev@example.org

failed=0
# check WHAT TREE FIELD EXPECTED
check() {
  local got
  got="$(cmake -DSOURCE="$2" -DRELEASE=1.1.0 -P "$src/packaging/Version.cmake" 2>&1 | sed -n "s/^$3=//p")"
  if [ "$got" = "$4" ]; then
    echo "ok: $1: $3 $got"
  else
    echo "FAIL: $1: $3 is '$got', expected '$4'"
    failed=1
  fi
}
unpack() {  # unpack TREE-ISH FOLDER: the tree-ish as git archive gives it
  mkdir -p "$2"
  git -C "$T/repo" archive "$1" | tar -x -C "$2"
}

# A repository with the tree's own archive file and attributes.
mkdir -p "$T/repo/packaging"
cp "$src/packaging/archive-commit.txt" "$T/repo/packaging/"
cp "$src/.gitattributes" "$T/repo/"
git -C "$T/repo" init -q
git -C "$T/repo" add -A
git -C "$T/repo" commit -qm "first"
first="$(git -C "$T/repo" rev-parse HEAD)"
git -C "$T/repo" tag v1.0  # an earlier release's tag

check "a clone between releases" "$T/repo" version "1.1.0~dev+g${first:0:7}"
check "a clone between releases" "$T/repo" release FALSE

git -C "$T/repo" tag -a -m "KPL27-Config 1.1.0" v1.1.0
check "a clone at the release tag" "$T/repo" version 1.1.0
check "a clone at the release tag" "$T/repo" time "$(git -C "$T/repo" log -1 --format=%ct)"
unpack v1.1.0 "$T/release"
check "the source archive of the release" "$T/release" version 1.1.0
check "the source archive of the release" "$T/release" release TRUE
check "the source archive of the release" "$T/release" time "$(git -C "$T/repo" log -1 --format=%ct)"

echo more > "$T/repo/file"
git -C "$T/repo" add file
git -C "$T/repo" commit -qm "after the release"
after="$(git -C "$T/repo" rev-parse HEAD)"
check "a clone after the release tag" "$T/repo" version "1.1.0~dev+g${after:0:7}"
unpack HEAD "$T/after"
check "a source archive after the release" "$T/after" version "1.1.0~dev+g${after:0:7}"

# The release's archive kept in a distribution's own repository: its
# commits are not ours, the archive's word holds.
cp -r "$T/release" "$T/imported"
git -C "$T/imported" init -q
git -C "$T/imported" add -A
git -C "$T/imported" commit -qm "import kpl27-config 1.1.0"
check "the release's archive in another repository" "$T/imported" version 1.1.0

# A copy of a clone without its .git, inside some other repository: no
# commit to name, and not the outer repository's.
git init -q "$T/outer"
mkdir -p "$T/outer/vendor"
cp -r "$T/repo" "$T/outer/vendor/kpl27"
rm -rf "$T/outer/vendor/kpl27/.git"
git -C "$T/outer" add -A
git -C "$T/outer" commit -qm "vendored"
check "a copy inside another repository" "$T/outer/vendor/kpl27" version "1.1.0~dev"
check "a copy inside another repository" "$T/outer/vendor/kpl27" commit ""

exit "$failed"
