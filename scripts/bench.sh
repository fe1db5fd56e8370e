#!/usr/bin/env bash
# Builds the benchmarks and the measuring harness, measures, and prints one table.
#   scripts/bench.sh             (BENCH_BUILD=folder, BENCH_CPU_SECONDS=60, BENCH_STARTS=11)
# The figures depend on the machine and on what else runs on it: the table says where it ran.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
cpu_seconds=${BENCH_CPU_SECONDS:-60}
starts=${BENCH_STARTS:-11}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime}
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "Building in $build ..." >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEL_BENCH=ON >"$work/configure.log"
cmake --build "$build" -j"$(nproc)" \
    --target korvanel korvanel_bench korvanel_measure korvanel-board-simulator >"$work/build.log"
program=$build/src/app/korvanel
bench=$build/bench/korvanel_bench
measure=$build/bench/korvanel_measure
simulator=$build/tools/board-simulator/korvanel-board-simulator

# A display of our own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }
on_xvfb() { DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"; }
offscreen() { QT_QPA_PLATFORM=offscreen "$@"; }

echo "Micro-benchmarks ..." >&2
# One run per benchmark: the CSV report wants the same counters in every row.
micro() { # OUTPUT NAME [environment...]
    local out=$1 name=$2
    shift 2
    env "$@" "$bench" --benchmark_filter="^$name\$" --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
        --benchmark_format=csv >>"$out" 2>>"$work/micro.err"
}
for name in BM_ChartTick BM_ChartRepaintAfterTick BM_ReplyDispatch BM_FixedText BM_DateText BM_TimeText; do
    micro "$work/micro.csv" "$name" QT_QPA_PLATFORM=offscreen
done
micro "$work/micro-xvfb.csv" BM_ChartRepaintAfterTick DISPLAY=":$display" QT_QPA_PLATFORM=xcb
micro "$work/micro.csv" BM_ChartTickWithoutSync QT_QPA_PLATFORM=offscreen

# Median CPU time of one benchmark, in the unit the library chose, and that unit.
median_cpu() { awk -F, -v n="\"$2_median\"" '$1 == n { print $4, $5 }' "$1"; }
median_real() { awk -F, -v n="\"$2_median\"" '$1 == n { print $3, $5 }' "$1"; }
counter() { # a user counter of a benchmark's median row, by its column name
    awk -F, -v n="\"$2_median\"" -v c="$3" '
        /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i }
        $1 == n { printf "%.0f", $col[c] }' "$1"
}
as_us() { awk -v t="$1" -v u="$2" 'BEGIN { f = u == "ns" ? 1e-3 : u == "us" ? 1 : u == "ms" ? 1e3 : 1e6; printf "%.2f µs", t * f }'; }
as_ns() { awk -v t="$1" -v u="$2" 'BEGIN { f = u == "ns" ? 1 : u == "us" ? 1e3 : u == "ms" ? 1e6 : 1e9; printf "%.0f ns", t * f }'; }

echo "Start to first paint ($starts starts each) ..." >&2
paint_offscreen=$(offscreen "$measure" first-paint "$starts" | tee "$work/paint-offscreen.log" | awk '/^first_paint_ms/ { print $2 }')
paint_xvfb=$(on_xvfb "$measure" first-paint "$starts" | tee "$work/paint-xvfb.log" | awk '/^first_paint_ms/ { print $2 }')
# The same for an empty Qt window: what the loader, Qt and the display cost before our code.
bare_xvfb=$(on_xvfb "$measure" bare-paint "$starts" | awk '/^first_paint_ms/ { print $2 }')
split_xvfb=$(awk '/^median/ { sub(/^median: /, ""); print }' "$work/paint-xvfb.log")

# Resident memory of the real program, 5 s after it started, idle.
resident() {
    env "$@" "$program" >/dev/null 2>&1 &
    local pid=$!
    sleep 5
    awk '/^VmRSS:/ { rss = $2 } /^RssAnon:/ { anon = $2 }
         END { printf "%.1f MB (anonymous %.1f MB)", rss / 1024, anon / 1024 }' "/proc/$pid/status"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
echo "Resident memory after 5 s ..." >&2
rss_offscreen=$(resident QT_QPA_PLATFORM=offscreen)
rss_xvfb=$(resident DISPLAY=":$display" QT_QPA_PLATFORM=xcb)

echo "CPU over $cpu_seconds s with the port open on the board simulator ..." >&2
"$simulator" >"$work/simulator.out" 2>/dev/null &
simulator_pid=$!
pids+=("$simulator_pid")
for _ in $(seq 50); do grep -q "ready on" "$work/simulator.out" && break; sleep 0.1; done
device=$(awk '/ready on/ { print $NF }' "$work/simulator.out")
[ -n "$device" ] || { echo "the board simulator did not start" >&2; exit 1; }
on_xvfb "$measure" cpu "$cpu_seconds" "$device" >"$work/cpu.log"
cpu_percent=$(awk '/^cpu_percent/ { print $2 }' "$work/cpu.log")
cpu_detail=$(head -1 "$work/cpu.log")
rss_polling=$(awk '/^rss_kb/ { printf "%.1f MB", $2 / 1024 }' "$work/cpu.log")

read -r tick_t tick_u < <(median_cpu "$work/micro.csv" BM_ChartTick)
read -r tick_real_t tick_real_u < <(median_real "$work/micro.csv" BM_ChartTick)
read -r nosync_t nosync_u < <(median_cpu "$work/micro.csv" BM_ChartTickWithoutSync)
read -r nosync_real_t nosync_real_u < <(median_real "$work/micro.csv" BM_ChartTickWithoutSync)
read -r paint_t paint_u < <(median_cpu "$work/micro.csv" BM_ChartRepaintAfterTick)
read -r xpaint_t xpaint_u < <(median_cpu "$work/micro-xvfb.csv" BM_ChartRepaintAfterTick)
read -r reply_t reply_u < <(median_cpu "$work/micro.csv" BM_ReplyDispatch)
read -r fixed_t fixed_u < <(median_cpu "$work/micro.csv" BM_FixedText)
read -r date_t date_u < <(median_cpu "$work/micro.csv" BM_DateText)
read -r time_t time_u < <(median_cpu "$work/micro.csv" BM_TimeText)
pixels=$(counter "$work/micro.csv" BM_ChartRepaintAfterTick '"pixels_per_tick"')

cat <<EOF

Korvanel $(git describe --always --dirty 2>/dev/null || echo "?"), $(date -u +%Y-%m-%d), $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)), load average $(cut -d' ' -f1-3 /proc/loadavg)

| Measure | Figure | Target |
|---|---|---|
| Chart tick: advance, draw, log record to a file (CPU) | $(as_us "$tick_t" "$tick_u") | < 50 µs |
| Chart tick with the record's fdatasync (wall time) | $(as_us "$tick_real_t" "$tick_real_u") | |
| Chart tick without the sync (CPU; wall time) | $(as_us "$nosync_t" "$nosync_u"); $(as_us "$nosync_real_t" "$nosync_real_u") | |
| Chart widget repaint after one tick, offscreen (CPU) | $(as_us "$paint_t" "$paint_u"), ${pixels} px painted | |
| Chart widget repaint after one tick, Xvfb (CPU) | $(as_us "$xpaint_t" "$xpaint_u") | |
| Reply dispatch, two-byte reply | $(as_ns "$reply_t" "$reply_u") | |
| Fixed text, 2 decimals | $(as_ns "$fixed_t" "$fixed_u") | |
| Date text | $(as_ns "$date_t" "$date_u") | |
| Time text | $(as_ns "$time_t" "$time_u") | |
| Start to first paint, offscreen (median of $starts) | $paint_offscreen ms | |
| Start to first paint, Xvfb (median of $starts) | $paint_xvfb ms | < 80 ms |
| Start to first paint of an empty Qt window, Xvfb (floor) | $bare_xvfb ms | |
| Resident memory after 5 s idle, offscreen | $rss_offscreen | |
| Resident memory after 5 s idle, Xvfb | $rss_xvfb | < 34 MB |
| CPU with the port open and polling, $cpu_seconds s, Xvfb | $cpu_percent % of a core | < 0.2 % |
| Resident memory after that run | $rss_polling | |

Start on Xvfb, medians from the spawn: $split_xvfb
Polling run: $cpu_detail
EOF
