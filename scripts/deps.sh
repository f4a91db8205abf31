#!/usr/bin/env bash
# Installs the Debian packages that a job needs and the machine lacks.
# Usage: scripts/deps.sh [--main] [extra package ...]. Quick when everything
# is there.
#   --main   only what the release build and its demo need (scripts/main.sh):
#            a C and a C++ compiler, CMake, Ninja and CLI11 for blbtool;
#   default  the test build's too (scripts/test.sh and the CI stages):
#            GoogleTest and pkg-config.
set -euo pipefail
packages=(cmake ninja-build g++ gcc libcli11-dev)
if [ "${1:-}" = --main ]; then
  shift
else
  packages+=(libgtest-dev pkg-config)
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (${missing[*]}); run as root or install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
  { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
