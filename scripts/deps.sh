#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing:
#   bash scripts/deps.sh              the build's packages
#   bash scripts/deps.sh PACKAGE...   those packages instead
set -euo pipefail
pkgs=(build-essential cmake git googletest libgtest-dev binutils-m68k-linux-gnu
      libasound2-dev pkg-config qt6-base-dev clang libclang-rt-14-dev)
[ $# -gt 0 ] && pkgs=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Run as root:"
  echo "  apt-get install -y ${missing[*]}"
  exit 1
fi
