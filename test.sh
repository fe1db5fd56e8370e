#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test but the long ones (ctest -L long).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# A compiler cache, where there is one, spares rebuilding what has not changed.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 -LE long
