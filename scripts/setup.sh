#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those missing.
# Runs apt-get directly as root, through sudo otherwise. Nothing is fetched from elsewhere.
#   setup.sh          what building and running the program needs (start.sh)
#   setup.sh --tests  also what the tests add (test.sh)
set -euo pipefail

# Building and running the program.
packages=(
  build-essential clang cmake ninja-build pkg-config lld
  qt6-base-dev qt6-translations-l10n libgl-dev libzip-dev libssl-dev libcups2-dev
  fonts-liberation2
)
# What the tests add: the test framework, clang's sanitizer and fuzzer
# runtime, independent readers of the files the program writes
# (PDF, zip, DBF), the German locale's sources, the signing tool of the
# update tests, loopback SSH and Samba servers with their FUSE clients
# (scripts/shares.sh), and a print scheduler with a PDF printer's driver
# (scripts/printers.sh).
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(
    libgtest-dev libgmock-dev
    libclang-rt-14-dev
    unzip poppler-utils p7zip-full locales openssl
    python3 python3-dbf python3-dbfread pgdbf libdbd-xbase-perl
    fuse3 sshfs openssh-server openssh-client samba smbnetfs iproute2
    cups printer-driver-cups-pdf
  )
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
