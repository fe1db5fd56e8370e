#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test but the long ones (ctest -L long).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh test
. scripts/common.sh
korvanel_configure build -DKORVANEL_TESTS=ON
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 -LE long
