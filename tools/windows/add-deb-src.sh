#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes 'apt-get source' work: adds a deb-src entry for the suite and mirror the
# machine already uses for its binary packages, when there is none yet.
set -euo pipefail

if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  exit 0
fi
. /etc/os-release
suite="${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}"
# The first Debian mirror named in the binary entries (deb822 or one-line form).
uri="$(grep -rhsE '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -m1 '/debian$' || true)"
if [ -z "$uri" ]; then
  uri="$(grep -rhsE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | awk '{print $2}' | grep -m1 '/debian/\?$' || true)"
fi
uri="${uri:-http://deb.debian.org/debian}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO tee /etc/apt/sources.list.d/kpl27-deb-src.sources > /dev/null <<SRC
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
