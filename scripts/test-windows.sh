#!/usr/bin/env bash
# Builds the core, orvella-cli.exe and the core's tests for 64-bit Windows on Debian (mingw-w64,
# statically linked) and runs the tests under Wine:
#
#   scripts/test-windows.sh            # everything
#   scripts/test-windows.sh -R reader  # the arguments go to ctest
#
# The first run installs the toolchain and Wine, adds a deb-src entry for Debian's main archive
# and builds the libraries from Debian's source packages into build-windows/deps (about ten
# minutes on two cores); later runs reuse them while apt offers the same versions. The build
# leaves build-windows/src/cli/orvella-cli.exe. One Wine server stays up for the whole test run,
# so that each test program starts in a fraction of a second instead of seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev cmake ninja-build pkg-config)
missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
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
  missing+=(update)
fi
if ((${#missing[@]} > 0)); then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  missing=("${missing[@]/update/}")
  if [[ -n ${missing[*]// /} ]]; then
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends ${missing[*]}
  fi
fi

bash scripts/windows-deps.sh build-windows/deps

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Wine: quiet, its own prefix inside the build tree (created on the first start, about 15 s),
# no offer to install .NET or a browser engine, and one server for every program of the run.
# The first start also starts Wine's own services, which live as long as the server: started
# here with their output to /dev/null, they cannot hold ctest's output pipe open (ctest would
# wait for them after the last test).
export WINEDEBUG=-all
export WINEPREFIX=$PWD/build-windows/wine
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true

cmake --preset windows -DORVELLA_WERROR=ON "${launcher[@]}"
cmake --build --preset windows -j "$(nproc)"

status=0
ctest --preset windows -j "$(nproc)" "$@" || status=$?

# Cases that cannot hold on Windows skip themselves with a reason: show every one of them.
log=build-windows/Testing/Temporary/LastTest.log
if [[ -f $log ]] && grep -q '\[  SKIPPED \]' "$log"; then
  echo
  echo "Skipped on Windows, with their reasons:"
  grep -B 1 '^\[  SKIPPED \] [A-Za-z0-9_./]* ([0-9]* ms)$' "$log" | grep -v '^--$' | sed 's/^/  /'
fi
exit "$status"
