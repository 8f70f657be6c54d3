#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Орвелла needs.
# Safe to run again: apt-get skips what is already installed, and nothing is fetched
# when every package is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libxlsxwriter-dev libminizip-dev zlib1g-dev libisal-dev libexpat1-dev
  libpcre2-dev libutf8proc-dev libsimdjson-dev libfmt-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
  python3 python3-openpyxl python3-pandas
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
