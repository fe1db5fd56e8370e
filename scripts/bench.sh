#!/usr/bin/env bash
# Builds the benchmarks and the measuring harness, measures, and prints one table.
#   scripts/bench.sh             (BENCH_BUILD=folder, BENCH_CPU_SECONDS=60, BENCH_STARTS=11)
# The figures depend on the machine and on what else runs on it: the table says where it ran.
set -uo pipefail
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

# Every measuring step says what failed and why; its rows then read "not measured" and the
# other steps still run, so one broken measure never loses the whole table.
failed=()
step() { # NAME COMMAND...
    local name=$1
    shift
    echo "$name ..." >&2
    if ! "$@" 2>"$work/step.err"; then
        echo "bench: '$name' failed: $(tail -n 3 "$work/step.err" | tr '\n' ' ')" >&2
        failed+=("$name")
    fi
}
# The figure, or "not measured" when a step left it empty.
shown() { if [ -n "${1:-}" ]; then echo "$1"; else echo "not measured"; fi; }

echo "Building in $build ..." >&2
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANEL_BENCH=ON \
        >"$work/configure.log" 2>&1; then
    echo "bench: configuring failed (Google Benchmark installed? scripts/install-deps.sh bench):" >&2
    tail -n 20 "$work/configure.log" >&2
    exit 1
fi
if ! cmake --build "$build" -j"$(nproc)" \
        --target korvanel korvanel_bench korvanel_measure korvanel-board-simulator \
        korvanel_lone_bytes korvanel_history_measure korvanel_history_generate korvanel-historique \
        >"$work/build.log" 2>&1; then
    echo "bench: the build failed:" >&2
    tail -n 30 "$work/build.log" >&2
    exit 1
fi
program=$build/src/app/korvanel
bench=$build/bench/korvanel_bench
measure=$build/bench/korvanel_measure
lone_bytes=$build/bench/korvanel_lone_bytes
simulator=$build/tools/board-simulator/korvanel-board-simulator

# A display of our own: the first free number from 90 on. Without it the Xvfb rows say so.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
have_xvfb=false
start_xvfb() {
    command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; return 1; }
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 && { have_xvfb=true; return 0; }
        sleep 0.1
    done
    echo "Xvfb did not start: $(tail -n 2 "$work/xvfb.log")" >&2
    return 1
}
step "Starting Xvfb" start_xvfb
on_xvfb() {
    $have_xvfb || { echo "no Xvfb" >&2; return 1; }
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
}
offscreen() { QT_QPA_PLATFORM=offscreen "$@"; }

# One run per benchmark: the CSV report wants the same counters in every row. A benchmark that
# skips itself with an error says why.
micro() { # OUTPUT NAME [environment...]
    local out=$1 name=$2
    shift 2
    env "$@" "$bench" --benchmark_filter="^$name\$" --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
        --benchmark_format=csv >"$work/one.csv" 2>>"$work/micro.err" || return 1
    if grep -q ',true,"' "$work/one.csv"; then
        echo "$name: $(grep -o ',true,"[^"]*"' "$work/one.csv" | head -n 1 | cut -d, -f3)" >&2
        return 1
    fi
    cat "$work/one.csv" >>"$out"
}
# Median CPU time of one benchmark, in the unit the library chose, and that unit.
median_cpu() { awk -F, -v n="\"$2_median\"" '$1 == n { print $4, $5 }' "$1" 2>/dev/null; }
median_real() { awk -F, -v n="\"$2_median\"" '$1 == n { print $3, $5 }' "$1" 2>/dev/null; }
counter() { # a user counter of a benchmark's median row, by its column name
    awk -F, -v n="\"$2_median\"" -v c="$3" '
        /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i }
        $1 == n { printf "%.0f", $col[c] }' "$1" 2>/dev/null
}
as_us() { [ -n "${1:-}" ] && awk -v t="$1" -v u="$2" 'BEGIN { f = u == "ns" ? 1e-3 : u == "us" ? 1 : u == "ms" ? 1e3 : 1e6; printf "%.2f µs", t * f }'; }
as_ns() { [ -n "${1:-}" ] && awk -v t="$1" -v u="$2" 'BEGIN { f = u == "ns" ? 1 : u == "us" ? 1e3 : u == "ms" ? 1e6 : 1e9; printf "%.0f ns", t * f }'; }
micro_us() { as_us $(median_cpu "$@"); }
micro_ns() { as_ns $(median_cpu "$@"); }
micro_real_us() { as_us $(median_real "$@"); }

for name in BM_ChartTick BM_ChartTickWithoutSync BM_ChartRepaintAfterTick BM_ReplyDispatch \
    BM_LoneByteNotification/process_time BM_FixedText BM_DateText BM_TimeText; do
    step "Micro-benchmark $name" micro "$work/micro.csv" "$name" QT_QPA_PLATFORM=offscreen
done
step "Micro-benchmark BM_ChartRepaintAfterTick on Xvfb" on_xvfb \
    micro "$work/micro-xvfb.csv" BM_ChartRepaintAfterTick

first_paint() { # MODE VARIABLE
    local log=$work/paint-$1-$2.log
    "$measure" "$1" "$starts" >"$log" || return 1
    printf -v "$2" '%s' "$(awk '/^first_paint_ms/ { print $2 }' "$log")"
}
paint_offscreen="" paint_xvfb="" bare_xvfb="" ours_xvfb=""
step "Start to first paint, offscreen ($starts starts)" offscreen first_paint first-paint paint_offscreen
step "Start to first paint, Xvfb ($starts starts)" on_xvfb first_paint first-paint paint_xvfb
# The same for an empty Qt window: what the loader, Qt and the display cost before our code.
step "Start to first paint of an empty window, Xvfb" on_xvfb first_paint bare-paint bare_xvfb
split_xvfb=$(awk '/^median/ { sub(/^median: /, ""); print }' "$work/paint-first-paint-paint_xvfb.log" 2>/dev/null)
if [ -n "$paint_xvfb" ] && [ -n "$bare_xvfb" ]; then
    ours_xvfb=$(awk -v a="$paint_xvfb" -v b="$bare_xvfb" 'BEGIN { printf "%.1f", a - b }')
fi

# Resident memory of the real program, 5 s after it started, idle.
resident() { # VARIABLE environment...
    local var=$1
    shift
    env "$@" "$program" >/dev/null 2>&1 &
    local pid=$!
    sleep 5
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before 5 s" >&2; return 1; }
    printf -v "$var" '%s' "$(awk '/^VmRSS:/ { rss = $2 } /^RssAnon:/ { anon = $2 }
         END { printf "%.1f MB (anonymous %.1f MB)", rss / 1024, anon / 1024 }' "/proc/$pid/status")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
rss_offscreen="" rss_xvfb=""
step "Resident memory after 5 s, offscreen" resident rss_offscreen QT_QPA_PLATFORM=offscreen
step "Resident memory after 5 s, Xvfb" on_xvfb resident rss_xvfb

device=""
start_simulator() {
    "$simulator" >"$work/simulator.out" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 50); do grep -q "ready on" "$work/simulator.out" && break; sleep 0.1; done
    device=$(awk '/ready on/ { print $NF }' "$work/simulator.out")
    [ -n "$device" ] || { echo "the board simulator did not start" >&2; return 1; }
}
step "Starting the board simulator" start_simulator
cpu_percent="" cpu_detail="" rss_polling=""
polling_cpu() {
    [ -n "$device" ] || { echo "no simulated board" >&2; return 1; }
    on_xvfb "$measure" cpu "$cpu_seconds" "$device" >"$work/cpu.log" || return 1
    cpu_percent=$(awk '/^cpu_percent/ { print $2 }' "$work/cpu.log")
    cpu_detail=$(head -1 "$work/cpu.log")
    rss_polling=$(awk '/^rss_kb/ { printf "%.1f MB", $2 / 1024 }' "$work/cpu.log")
}
step "CPU over $cpu_seconds s with the port open on the board simulator" polling_cpu

lone_percent="" lone_detail=""
lone_bytes_cpu() {
    on_xvfb "$lone_bytes" "$cpu_seconds" >"$work/lone.log" || return 1
    lone_percent=$(awk '/^cpu_percent_at_1000/ { print $2 }' "$work/lone.log")
    lone_detail=$(head -1 "$work/lone.log")
}
step "CPU over $cpu_seconds s with a lone byte every millisecond" lone_bytes_cpu

pixels=$(counter "$work/micro.csv" BM_ChartRepaintAfterTick '"pixels_per_tick"')

cat <<EOF

Korvanel $(git describe --always --dirty 2>/dev/null || echo "?"), $(date -u +%Y-%m-%d), $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)), load average $(cut -d' ' -f1-3 /proc/loadavg)

| Measure | Figure | Target |
|---|---|---|
| Chart tick: advance, draw, log record to a file (CPU) | $(shown "$(micro_us "$work/micro.csv" BM_ChartTick)") | < 50 µs |
| Chart tick with the record's fdatasync (wall time) | $(shown "$(micro_real_us "$work/micro.csv" BM_ChartTick)") | |
| Chart tick without the sync (CPU; wall time) | $(shown "$(micro_us "$work/micro.csv" BM_ChartTickWithoutSync)"); $(shown "$(micro_real_us "$work/micro.csv" BM_ChartTickWithoutSync)") | |
| Chart widget repaint after one tick, offscreen (CPU) | $(shown "$(micro_us "$work/micro.csv" BM_ChartRepaintAfterTick)"), ${pixels:-?} px painted | |
| Chart widget repaint after one tick, Xvfb (CPU) | $(shown "$(micro_us "$work/micro-xvfb.csv" BM_ChartRepaintAfterTick)") | |
| Reply dispatch, two-byte reply | $(shown "$(micro_ns "$work/micro.csv" BM_ReplyDispatch)") | |
| Receive notification of a lone byte, pty to window, offscreen (CPU) | $(shown "$(micro_us "$work/micro.csv" BM_LoneByteNotification/process_time)") | |
| CPU with a lone byte every millisecond, Xvfb, per 1,000 bytes a second | $(shown "${lone_percent:+$lone_percent % of a core}") | < 5 % |
| Fixed text, 2 decimals | $(shown "$(micro_ns "$work/micro.csv" BM_FixedText)") | |
| Date text | $(shown "$(micro_ns "$work/micro.csv" BM_DateText)") | |
| Time text | $(shown "$(micro_ns "$work/micro.csv" BM_TimeText)") | |
| Start to first paint, offscreen (median of $starts) | $(shown "${paint_offscreen:+$paint_offscreen ms}") | |
| Start to first paint, Xvfb (median of $starts) | $(shown "${paint_xvfb:+$paint_xvfb ms}") | < 80 ms |
| Start to first paint of an empty Qt window, Xvfb (floor) | $(shown "${bare_xvfb:+$bare_xvfb ms}") | |
| Ours minus the empty window, Xvfb | $(shown "${ours_xvfb:+$ours_xvfb ms}") | < 10 ms |
| Resident memory after 5 s idle, offscreen | $(shown "$rss_offscreen") | |
| Resident memory after 5 s idle, Xvfb | $(shown "$rss_xvfb") | < 34 MB |
| CPU with the port open and polling, $cpu_seconds s, Xvfb | $(shown "${cpu_percent:+$cpu_percent % of a core}") | < 0.2 % |
| Resident memory after that run | $(shown "$rss_polling") | |

Start on Xvfb, medians from the spawn: ${split_xvfb:-not measured}
Polling run: ${cpu_detail:-not measured}
Lone bytes: ${lone_detail:-not measured}
EOF
# The viewer of past recordings on a generated month at one record a second, beside pandas.
month=$work/mois.txt
history_measure() {
    TZ=Europe/Paris "$build/bench/korvanel_history_generate" "$month" 30 1 2026-11-02 &&
        TZ=Europe/Paris on_xvfb "$build/bench/korvanel_history_measure" "$month" \
            >"$work/history.log"
}
pandas_read() {
    /usr/bin/python3 - "$month" >"$work/pandas.log" <<'PY'
import sys, time
import pandas as pd
best = None
for _ in range(3):
    start = time.perf_counter()
    frame = pd.read_csv(sys.argv[1], sep="\t", decimal=",", skiprows=5, header=None,
                        names=["date", "heure", "temperature"], encoding="cp1252")
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.1f" % (best * 1000))
PY
}
step "Viewer on a generated month (30 days, one record a second)" history_measure
step "pandas.read_csv of the same month" pandas_read

# The real viewer following the month while one line a second is added: its CPU time over the
# run, from /proc (utime + stime), as a share of one core. Printed, not checked. Over a month a
# pixel is about an hour, so in this minute the view itself does not move: the figure is what
# each new line costs, without the redraw that comes once a pixel.
follow_seconds=${BENCH_FOLLOW_SECONDS:-60}
history_follow() {
    $have_xvfb || { echo "no Xvfb" >&2; return 1; }
    local followed=$work/suivi.txt
    cp "$month" "$followed"
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb TZ=Europe/Paris \
        "$build/src/history/korvanel-historique" "$followed" >/dev/null 2>&1 &
    local viewer=$!
    pids+=("$viewer")
    sleep 5 # read and shown; the measure starts after
    local ticks=$(getconf CLK_TCK)
    local before after
    before=$(awk '{ print $14 + $15 }' "/proc/$viewer/stat")
    local start=$(date +%s.%N)
    for ((i = 0; i < follow_seconds; i++)); do
        printf '02/12/2026\t%02d:%02d:%02d\t%d,5\r\n' $((i / 3600 % 24)) $((i / 60 % 60)) $((i % 60)) \
            $((18 + i % 4)) >>"$followed"
        sleep 1
    done
    after=$(awk '{ print $14 + $15 }' "/proc/$viewer/stat")
    local end=$(date +%s.%N)
    kill "$viewer"
    follow_percent=$(awk -v a="$after" -v b="$before" -v t="$ticks" -v s="$start" -v e="$end" \
        'BEGIN { printf "%.2f", 100 * (a - b) / t / (e - s) }')
}
step "Viewer following the month, one new line a second" history_follow

# A 2 GB sparse file (no line feed at all) given to the command line: refused, how fast and
# with how much memory, from /usr/bin/time -v.
sparse_refusal() {
    local sparse=$work/creux.txt
    truncate -s 2G "$sparse"
    /usr/bin/time -v "$build/src/history/korvanel-historique" --csv excel --sortie "$work/creux.csv" \
        "$sparse" >"$work/sparse.log" 2>&1
    rm -f "$sparse"
    sparse_seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/sparse.log")
    sparse_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/sparse.log")
    grep -q "ce n'est pas un enregistrement" "$work/sparse.log"
}
step "A 2 GB sparse file refused" sparse_refusal
history() { awk -v k="$1" '$1 == k { print $2 }' "$work/history.log" 2>/dev/null || true; }
pandas_ms=$(cat "$work/pandas.log" 2>/dev/null || true)
read_ms=$(history read_ms)
ratio=""
if [ -n "$pandas_ms" ] && [ -n "$read_ms" ]; then
    ratio=$(awk -v p="$pandas_ms" -v r="$read_ms" 'BEGIN { printf "%.1f", p / r }')
fi
cat <<EOF

Viewer of past recordings: $(shown "$(history records)") records, Xvfb

| Measure | Figure | Target |
|---|---|---|
| Reading the file (best of 3; dates, times, instants) | $(shown "${read_ms:+$read_ms ms}") | |
| pandas.read_csv of the same file (best of 3; text columns, no dates) | $(shown "${pandas_ms:+$pandas_ms ms}") | |
| pandas time / reader time | $(shown "${ratio:+$ratio ×}") | ≥ 3 × |
| Open and show (read, days, first paint) | $(shown "$(history open_and_show_ms)") ms | < 1500 ms |
| Redraw at full view, $(history points_full_view) points (median) | $(shown "$(history redraw_full_ms)") ms | < 16 ms |
| Pan at full view: points handed again, then drawn (median) | $(shown "$(history pan_full_ms)") ms | |
| Redraw zoomed to an afternoon, $(history points_afternoon) points (median) | $(shown "$(history redraw_zoomed_ms)") ms | < 16 ms |
| Pan zoomed (median) | $(shown "$(history pan_zoomed_ms)") ms | |
| Resident memory with the file shown (peak) | $(shown "$(history rss_mb)") MB (peak $(history peak_rss_mb) MB) | < 200 MB |
| Following the month, one new line a second, ${follow_seconds} s, Xvfb | $(shown "${follow_percent:+$follow_percent % of a core}") | < 1 % |
| A 2 GB sparse file refused (wall clock, peak memory) | $(shown "${sparse_seconds:+$sparse_seconds, $sparse_mb MB}") | < 2 s, < 100 MB |
EOF
scripts/bench-history-scale.sh "$build" || failed+=("the viewer's rows at scale")
scripts/bench-recorder.sh "$build" "$cpu_seconds" "$starts" || failed+=("the recorder's rows")
if ((${#failed[@]})); then
    printf 'Not measured: %s\n' "${failed[@]}"
    exit 1
fi
