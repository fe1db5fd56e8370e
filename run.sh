#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvanel.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh run
. scripts/common.sh
# The tests need more packages (scripts/install-deps.sh test): a new build folder leaves them out,
# one that ./test.sh made keeps them.
tests=()
if [ ! -f build/CMakeCache.txt ]; then tests=(-DKORVANEL_TESTS=OFF); fi
korvanel_configure build "${tests[@]}"
cmake --build build -j"$(nproc)" --target korvanel korvanel-board-simulator
exec ./build/src/app/korvanel
