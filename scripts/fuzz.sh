#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for SECONDS.
#   scripts/fuzz.sh [SECONDS [TARGET...]]     default 60 seconds, every target
# Each run starts from the inputs in fuzz/corpus/<target> (seeds, and inputs that once found a
# fault); what it discovers goes to the build folder, never into the tree. A finding stops that
# target; its input is kept under <build>/fuzz-artifacts and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if (($#)); then shift; fi
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(reply_dispatch text_to_number date_text scale history_reader)
fi
build=${FUZZ_BUILD:-build-fuzz}

mkdir -p "$build"
. scripts/common.sh
if ! korvanel_configure "$build" \
    -DCMAKE_CXX_COMPILER=clang++ -DKORVANEL_FUZZ=ON -DKORVANEL_TESTS=OFF -DKORVANEL_BENCH=OFF \
    >"$build/fuzz-configure.log" 2>&1; then
    cat "$build/fuzz-configure.log"
    exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$build/fuzz-logs"
failed=()
for target in "${targets[@]}"; do
    corpus=fuzz/corpus/$target
    found=$build/fuzz-corpus/$target
    artifacts=$build/fuzz-artifacts/$target
    log=$build/fuzz-logs/$target.log
    mkdir -p "$corpus" "$found" "$artifacts"
    echo "fuzz_$target: $seconds s from $(find "$corpus" -type f | wc -l) inputs in $corpus"
    if "$build/fuzz/fuzz_$target" "$found" "$corpus" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
        runs=$(awk '/^Done [0-9]+ runs/ { print $2 }' "$log")
        # Only for the report line: a run without a coverage line still ran.
        cov=$(awk '/^#[0-9]+/ { last = $0 }
            END { if (match(last, /cov: [0-9]+ ft: [0-9]+/)) print substr(last, RSTART, RLENGTH) }' \
            "$log")
        if [ -z "$runs" ]; then
            # A fuzzer that ends well without saying how many runs it made did not run.
            failed+=("$target")
            echo "fuzz_$target: no run count in its log; log $log"
            continue
        fi
        echo "fuzz_$target: no finding in $runs runs (${cov:-no coverage line}); log $log"
    else
        failed+=("$target")
        finding='check failed|runtime error|ERROR: |SUMMARY'
        if grep -qE "$finding" "$log"; then
            echo "fuzz_$target: FINDING; log $log"
            grep -m5 -E "$finding" "$log"
            echo "  input: $(ls -t "$artifacts" | head -1 | sed "s|^|$artifacts/|")"
            echo "  once fixed, keep it: cp <input> $corpus/"
        else
            # Not a finding: the fuzzer itself is missing, could not start or was killed.
            echo "fuzz_$target: FAILED without a finding; log $log"
            tail -5 "$log"
        fi
    fi
done

if ((${#failed[@]})); then
    echo "Failed (a finding, or a fuzzer that did not run): ${failed[*]}"
    exit 1
fi
echo "No finding in ${#targets[@]} targets, $seconds s each."
