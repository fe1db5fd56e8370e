#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvanel.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
. scripts/common.sh
korvanel_configure build
cmake --build build -j"$(nproc)" --target korvanel korvanel-board-simulator
exec ./build/src/app/korvanel
