#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer (gcc)
# and runs the whole test suite under them. Leaks are reported, except those that the
# suppressions file places inside Qt's or fontconfig's own start-up.
#   scripts/sanitize.sh [CTEST SELECTION...]   (SANITIZE_BUILD=folder, default build-asan)
# The selection is ctest's (default -LE long: all but the long tests); .ci/run runs the long
# ones from the same build with -L long.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SANITIZE_BUILD:-build-asan}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitize-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

. scripts/common.sh
korvanel_configure "$build" -DKORVANEL_SANITIZE=ON -DKORVANEL_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
selection=("$@")
if ((${#selection[@]} == 0)); then selection=(-LE long); fi
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 \
    "${selection[@]}"
