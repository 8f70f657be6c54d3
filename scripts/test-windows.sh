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

bash scripts/windows-toolchain.sh
bash scripts/windows-deps.sh build-windows/deps

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

source scripts/windows-wine.sh build-windows/wine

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
