#!/usr/bin/env bash
# Installs what is missing, builds Орвелла and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target orvella orvella-cli
exec build/src/shell/orvella "$@"
