#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build, the program and the tests need on Debian 12.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # site files
  libyaml-cpp-dev
  libgtest-dev
  poppler-utils
  # the Debian package and its checks
  dpkg-dev file help2man desktop-file-utils appstream lintian
  # serial device servers in the tests
  ser2net
  # bus captures read back through the Lua dissector
  tshark
  # the Ansible collection's test against the simulated station, and
  # ansible-test's validate-modules check of its documentation
  ansible-core python3-voluptuous
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang) ;;
    # The Windows build (tools/windows/): MinGW-w64 with posix threads, wine
    # for the tests, NSIS for the installer, GoogleTest's source.
    # The window and the installed program are started on an X server of their
    # own (xvfb, with openbox, xdotool and a screenshot by imagemagick);
    # kpl27ctl.exe's Ctrl+C is typed into a terminal of tmux.
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine64 nsis googletest xvfb openbox xdotool imagemagick tmux) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # tshark's package asks whether ordinary users may capture; they need not.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
