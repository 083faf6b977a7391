#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those missing.
# Runs apt-get directly as root, through sudo otherwise. Nothing is fetched from elsewhere.
#   setup.sh          what building and running the program needs
#   setup.sh --tests  also what the tests need: loopback SSH and Samba
#                     servers and their FUSE clients (scripts/shares.sh)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev libzip-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-liberation2
  unzip zip poppler-utils imagemagick locales openssl
  p7zip-full
  python3 python3-dbf python3-dbfread pgdbf libdbd-xbase-perl
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(fuse3 sshfs openssh-server openssh-client samba smbnetfs iproute2)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  run=()
else
  run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
