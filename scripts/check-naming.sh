#!/usr/bin/env bash
# The naming rule (.clang-tidy), checked with clang-tidy over every source file of the tree.
# Needs the compile commands of a build folder (default: build/, as ./test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-naming: no $build/compile_commands.json (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp' \
    | while read -r f; do grep -q "\"file\": \".*/$f\"" "$build/compile_commands.json" && echo "$f"; done)
echo "check-naming: ${#files[@]} files"
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 8 clang-tidy -p "$build" --quiet 2>/dev/null \
    | grep -E "error:|warning:" | sort -u > "$build/naming.txt" || true
if [ -s "$build/naming.txt" ]; then
    cat "$build/naming.txt"
    echo "check-naming: $(wc -l < "$build/naming.txt") names break the rule" >&2
    exit 1
fi
echo "check-naming: every name keeps the rule"
