#!/usr/bin/env bash
# The recorder's rows of the bench table: resident memory after 10 s, CPU over a polling run,
# start to first request. Run by scripts/bench.sh, or alone on a built tree:
#   scripts/bench-recorder.sh BUILD_FOLDER [CPU_SECONDS] [STARTS]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cpu_seconds=${2:-60}
starts=${3:-11}
cmake --build "$build" --target korvanel-enregistreur korvanel-board-simulator >/dev/null
recorder=$build/src/recorder/korvanel-enregistreur
simulator=$build/tools/board-simulator/korvanel-board-simulator
. scripts/common.sh
work=$(mktemp -d)
korvanel_work=$work

"$simulator" --link "$work/board" --no-drift >"$work/simulator.out" 2>/dev/null &
korvanel_pids+=($!)
for _ in $(seq 50); do grep -q "Linked as" "$work/simulator.out" && break; sleep 0.1; done

# Nanoseconds of CPU a process has used so far (the scheduler's count: finer than clock ticks).
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }

echo "Recorder: resident memory after 10 s, CPU over $cpu_seconds s ..." >&2
"$recorder" --port "$work/board" --sortie "$work/salon.txt" --periode 60 2>"$work/recorder.err" &
recorder_pid=$!
korvanel_pids+=("$recorder_pid")
sleep 10
rss=$(awk '/^VmRSS:/ { rss = $2 } /^RssAnon:/ { anon = $2 }
           END { printf "%.1f MB (anonymous %.1f MB)", rss / 1024, anon / 1024 }' \
    "/proc/$recorder_pid/status")
pss=$(awk '/^Pss:/ { printf "%.1f MB", $2 / 1024 }' "/proc/$recorder_pid/smaps_rollup")
before=$(cpu_ns "$recorder_pid")
sleep "$cpu_seconds"
after=$(cpu_ns "$recorder_pid")
cpu_percent=$(awk -v t=$((after - before)) -v s="$cpu_seconds" 'BEGIN { printf "%.3f", t / 1e7 / s }')
cpu_ms=$(awk -v t=$((after - before)) 'BEGIN { printf "%.1f", t / 1e6 }')
kill -TERM "$recorder_pid"
wait "$recorder_pid" 2>/dev/null || true

echo "Recorder: start to first request ($starts starts) ..." >&2
# Our own pseudo-terminal plays the board, so that the first frame is seen the moment it comes.
start_ms=$(python3 - "$recorder" "$work" "$starts" <<'PY'
import os, select, statistics, subprocess, sys, time
recorder, work, starts = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = []
for i in range(starts):
    master, slave = os.openpty()
    port = os.ttyname(slave)
    log = os.path.join(work, "start-%d.txt" % i)
    t0 = time.monotonic()
    p = subprocess.Popen([recorder, "--port", port, "--sortie", log, "--periode", "60"],
                         stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([master], [], [], 10)
    if ready:
        times.append((time.monotonic() - t0) * 1000)
    p.terminate()
    p.wait()
    os.close(master)
    os.close(slave)
print("%.1f" % statistics.median(times) if times else "?")
PY
)

cat <<TABLE

| Recorder measure | Figure | Target |
|---|---|---|
| Resident memory after 10 s, polling the board | $rss, PSS $pss | < 8 MB |
| CPU polling the board, period 60 s, over $cpu_seconds s | $cpu_percent % of a core ($cpu_ms ms) | < 0.05 % |
| Start to first request (median of $starts) | $start_ms ms | |
TABLE
