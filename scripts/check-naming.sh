#!/usr/bin/env bash
# The naming rule (.clang-tidy), checked with clang-tidy over every source file of the tree.
# Needs the compile commands of a build folder (default: build/, as ./test.sh makes it).
# Fails when a name breaks the rule, and also when clang-tidy is missing, crashes or cannot
# compile a file: a check that did not run has not passed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if ! command -v clang-tidy >/dev/null; then
    echo "check-naming: clang-tidy is not installed (Debian package clang-tidy)" >&2
    exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-naming: no $build/compile_commands.json (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
    exit 1
fi
# The tests' precompiled headers are GCC's, which clang cannot read: clang-tidy takes the compile
# commands without them (every source includes what it uses). A library compiled as one unit
# (KORVANEL_UNITY) gives each of its sources the unit's command, so that every source is read on
# its own, as it would compile alone.
db="$build/naming-db"
mkdir -p "$db"
python3 - "$build/compile_commands.json" "$db/compile_commands.json" <<'PY'
import json, re, sys
entries = []
for entry in json.load(open(sys.argv[1])):
    command = re.sub(r" -include [^ ]*cmake_pch\.hxx", "", entry["command"])
    # GCC's own options that clang does not know.
    for option in (" -Winvalid-pch", " -Wno-subobject-linkage"):
        command = command.replace(option, "")
    if "/Unity/unity_" in entry["file"]:
        with open(entry["file"]) as unit:
            for source in re.findall(r'^#include "([^"]+)"', unit.read(), re.M):
                entries.append({"directory": entry["directory"], "file": source,
                                "command": command.replace(entry["file"], source)})
    else:
        entries.append(dict(entry, command=command))
json.dump(entries, open(sys.argv[2], "w"), indent=1)
PY
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp' \
    | while read -r f; do grep -q "\"file\": \".*/$f\"" "$db/compile_commands.json" && echo "$f"; done)
if ((${#files[@]} == 0)); then
    echo "check-naming: no source file found in $build/compile_commands.json" >&2
    exit 1
fi
echo "check-naming: ${#files[@]} files"
out="$build/naming.txt"
log="$build/naming-run.txt"
# xargs exits non-zero when any clang-tidy run fails: a crash, or a file it cannot compile
# (clang-tidy reports compile errors as "error:" lines and a non-zero status).
status=0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 8 clang-tidy -p "$db" --quiet \
    >"$log" 2>&1 || status=$?
# grep says 1 when nothing matched, which is the good outcome; 2 is a failure of its own.
{ grep -E "(error|warning):" "$log" || (($? == 1)); } | sort -u >"$out"
if [ -s "$out" ]; then
    cat "$out"
    echo "check-naming: $(wc -l <"$out") findings" >&2
    exit 1
fi
if ((status != 0)); then
    tail -n 40 "$log" >&2
    echo "check-naming: clang-tidy failed (status $status) without a finding to show" >&2
    exit 1
fi
echo "check-naming: every name keeps the rule"
