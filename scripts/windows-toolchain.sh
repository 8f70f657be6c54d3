#!/usr/bin/env bash
# Installs what the Windows build needs on Debian: the mingw-w64 toolchain (POSIX threads),
# Windows' zlib, Wine, and a deb-src entry for Debian's main archive (the libraries and Qt are
# built from Debian's source packages). Further packages may be named as arguments:
#
#   scripts/windows-toolchain.sh [PACKAGE...]
#
# Does nothing when everything is in place already.
set -euo pipefail

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev cmake ninja-build pkg-config "$@")
missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
update=no
debsrc=/etc/apt/sources.list.d/orvella-deb-src.sources
if [[ ! -f $debsrc ]]; then
  # Source packages of Debian's main archive, the same release as the machine's.
  "${sudo_cmd[@]}" tee "$debsrc" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  update=yes
fi
if ((${#missing[@]} > 0)) || [[ $update == yes ]]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  if ((${#missing[@]} > 0)); then
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi
