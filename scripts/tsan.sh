#!/usr/bin/env bash
# Builds with ThreadSanitizer (gcc) and runs the tests of the parts that run threads of their
# own: the MQTT publisher and its probe, the metrics server, the recorder and its outputs (ctest
# label "threaded"), the long ones excepted. The MQTT publisher's thread also runs inside the
# recorder that these tests start, built the same way. Every process of the run takes Qt's
# plain fork() path for QProcess (cmake/forkfd-shim.c): Qt's raw clone() bypasses the
# sanitizer's fork interceptor, after which it misses the test thread's locks and reports races
# under one mutex.
#   scripts/tsan.sh              (TSAN_BUILD=folder, default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TSAN_BUILD:-build-tsan}

# Qt, libmosquitto and the metrics library are not built with ThreadSanitizer: what happens
# inside them is not ours to judge, only our code between their threads.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/scripts/tsan.supp}

. scripts/common.sh
korvanel_configure "$build" -DKORVANEL_TSAN=ON -DKORVANEL_BENCH=OFF
# The programs of every test labelled "threaded", and what they start.
cmake --build "$build" -j"$(nproc)" --target korvanel_threaded_tests
shim=$build/forkfd-shim.so
cc -shared -fPIC -O2 -Wall -Wextra -Werror cmake/forkfd-shim.c -o "$shim" -ldl
# This kernel's address-space layout can put mappings where ThreadSanitizer keeps its shadow:
# the tests run without address randomisation.
QT_QPA_PLATFORM=offscreen KORVANEL_FORKFD_SHIM_KEEP=1 LD_PRELOAD="$PWD/$shim" \
    setarch "$(uname -m)" -R ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 -L threaded -LE long
