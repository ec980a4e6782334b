#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12: the MinGW-w64 compilers
# (posix threads), wine to run the programs and tests, NSIS for the installer,
# and dpkg-dev for Debian's source packages. Idempotent.
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix wine64 nsis dpkg-dev cmake ninja-build qt6-base-dev qt6-base-dev-tools googletest)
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
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
