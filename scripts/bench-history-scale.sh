#!/bin/bash
# The viewer's CSV export at scale, printed as a table: 2,000 rooms of a day each against the
# same records as one room, and a year of one-second records (time, peak memory), beside
# pandas where it fits. Figures are printed, never checked.
#   scripts/bench-history-scale.sh BUILD_FOLDER
set -u
build=${1:?build folder}
. "$(dirname "$0")/common.sh"
korvanel_work=$(mktemp -d)
work=$korvanel_work
# The measuring programs build only with KORVANEL_BENCH (off by default): turned on here.
cmake -S "$(dirname "$0")/.." -B "$build" -DKORVANEL_BENCH=ON >/dev/null || exit 1
cmake --build "$build" --target korvanel_history_generate korvanel_history_measure \
    korvanel-historique >/dev/null || exit 1
generate=$build/bench/korvanel_history_generate
viewer=$build/src/history/korvanel-historique
export TZ=Europe/Paris

# "seconds peak_MB" of a command, from /usr/bin/time.
timed() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
        tail -n 3 "$work/err" >&2
        return 1
    }
    awk '{ printf "%s %.0f", $1, $2 / 1024 }' "$work/time"
}

# 2,000 rooms of 1,440 records (one a minute for a day), and one room of 2.88 M records.
mkdir -p "$work/rooms"
"$generate" "$work/day.txt" 1 60 2026-11-02
for i in $(seq -w 1 2000); do cp "$work/day.txt" "$work/rooms/piece$i.txt"; done
"$generate" "$work/one.txt" 100 3 2026-08-01
rooms=$(timed "$viewer" --csv international --sortie "$work/rooms.csv" "$work"/rooms/*.txt)
one=$(timed "$viewer" --csv international --sortie "$work/one.csv" "$work/one.txt")
pandas_rooms=$(/usr/bin/time -f '%e %M' -o "$work/ptime" /usr/bin/python3 - "$work" <<'PY' >/dev/null 2>&1 && awk '{ printf "%s %.0f", $1, $2 / 1024 }' "$work/ptime"
import glob, os, sys
import pandas as pd
frames = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "rooms", "*.txt"))):
    f = pd.read_csv(path, sep="\t", decimal=",", skiprows=5, header=None,
                    names=["date", "heure", "temperature"], encoding="cp1252")
    f["room"] = os.path.basename(path)[:-4]
    frames.append(f)
all = pd.concat(frames, ignore_index=True)
all["instant"] = pd.to_datetime(all["date"] + " " + all["heure"], format="%d/%m/%Y %H:%M:%S")
all.sort_values("instant", kind="stable").to_csv(os.path.join(sys.argv[1], "pandas.csv"),
                                                  columns=["instant", "temperature", "room"],
                                                  index=False)
PY
)
rm -rf "$work/rooms" "$work"/*.csv

# A year of one-second records (851 MB of log), exported; pandas does not fit a small machine
# with 31.5 M rows of text, so it is left out here.
"$generate" "$work/year.txt" 365 1 2025-12-17
year=$(timed "$viewer" --csv excel --sortie "$work/year.csv" "$work/year.txt")
rm -f "$work/year.csv"
# The window on the year: first paint and memory; then a key's wait while `cp` rewrites it.
QT_QPA_PLATFORM=offscreen "$build/bench/korvanel_history_measure" "$work/year.txt" \
    >"$work/window.log" 2>/dev/null || true
cp "$work/year.txt" "$work/year-copy.txt"
QT_QPA_PLATFORM=offscreen "$build/bench/korvanel_history_measure" --reecriture "$work/year.txt" \
    "$work/year-copy.txt" >"$work/rewrite.log" 2>/dev/null || true
rm -f "$work/year.txt" "$work/year-copy.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

field() { echo "$1" | cut -d' ' -f"$2"; }
ratio=$(awk -v a="$(field "$rooms" 1)" -v b="$(field "$one" 1)" 'BEGIN { if (b > 0) printf "%.2f", a / b }')
cat <<TABLE

Viewer's CSV export at scale

| Measure | Time | Peak memory | Target |
|---|---|---|---|
| 2,000 rooms × 1,440 records | $(field "$rooms" 1) s | $(field "$rooms" 2) MB | |
| One room of 2.88 M records | $(field "$one" 1) s | $(field "$one" 2) MB | |
| 2,000 rooms / one room | ${ratio} × | | ≤ 2 × |
| pandas: 2,000 rooms read, sorted, written | $(field "${pandas_rooms:-- -}" 1) s | $(field "${pandas_rooms:-- -}" 2) MB | |
| A year of one-second records (31.5 M) | $(field "$year" 1) s | $(field "$year" 2) MB | ≤ 300 MB |
| The window on that year: open to first paint, offscreen | $(value open_and_show_ms "$work/window.log") ms | $(value peak_rss_mb "$work/window.log") MB | ≤ 350 MB |
| Worst wait of a key while \`cp\` rewrites the followed year | $(value worst_key_ms "$work/rewrite.log") ms | $(value peak_rss_mb "$work/rewrite.log") MB | ≤ 200 ms |
| Longest stall of the window's thread meanwhile (10 ms ticks) | $(value worst_tick_gap_ms "$work/rewrite.log") ms | | ≤ 200 ms |
| Rewrite: copy, then shown again in full | $(value copy_ms "$work/rewrite.log") ms, $(value shown_again_ms "$work/rewrite.log") ms | | |
TABLE
