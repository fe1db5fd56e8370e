#!/usr/bin/env bash
# The naming check must fail when it cannot run: clang-tidy missing from PATH, or a clang-tidy
# that crashes without printing a finding.
set -uo pipefail
tree=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/crashing"
for tool in bash git grep xargs sort wc cat tail nproc dirname printf env mkdir; do
    path=$(command -v "$tool") && ln -s "$path" "$work/bin/$tool"
done
printf '#!/bin/sh\nkill -SEGV $$\n' >"$work/crashing/clang-tidy"
chmod +x "$work/crashing/clang-tidy"

fail=0
if PATH="$work/bin" "$tree/scripts/check-naming.sh" "$build" >"$work/out" 2>&1; then
    echo "passed with clang-tidy missing:"; cat "$work/out"; fail=1
else
    echo "missing clang-tidy: failed as it must ($(tail -n 1 "$work/out"))"
fi
if PATH="$work/crashing:$work/bin" "$tree/scripts/check-naming.sh" "$build" >"$work/out" 2>&1; then
    echo "passed with a crashing clang-tidy:"; cat "$work/out"; fail=1
else
    echo "crashing clang-tidy: failed as it must ($(tail -n 1 "$work/out"))"
fi
exit $fail
