#!/usr/bin/env bash
# The naming check must fail when it cannot run: clang-tidy missing from PATH, or a clang-tidy
# that crashes without printing a finding.
set -uo pipefail
tree=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/crashing"
for tool in bash git grep xargs sort wc cat tail nproc dirname printf env mkdir python3 sed; do
    path=$(command -v "$tool") && ln -s "$path" "$work/bin/$tool"
done
# Debian's own Python: a version manager's python3 is a script that needs the PATH left out here.
if [ -x /usr/bin/python3 ]; then ln -sfn /usr/bin/python3 "$work/bin/python3"; fi
printf '#!/bin/sh\nkill -SEGV $$\n' >"$work/crashing/clang-tidy"
chmod +x "$work/crashing/clang-tidy"

fail=0
# Each must fail for its own reason, not for a tool of the script's that is missing here.
if PATH="$work/bin" "$tree/scripts/check-naming.sh" "$build" >"$work/out" 2>&1; then
    echo "passed with clang-tidy missing:"; cat "$work/out"; fail=1
elif ! grep -q "clang-tidy is not installed" "$work/out"; then
    echo "failed for another reason than the missing clang-tidy:"; cat "$work/out"; fail=1
else
    echo "missing clang-tidy: failed as it must ($(tail -n 1 "$work/out"))"
fi
if PATH="$work/crashing:$work/bin" "$tree/scripts/check-naming.sh" "$build" >"$work/out" 2>&1; then
    echo "passed with a crashing clang-tidy:"; cat "$work/out"; fail=1
elif ! grep -q "clang-tidy failed" "$work/out"; then
    echo "failed for another reason than the crashing clang-tidy:"; cat "$work/out"; fail=1
else
    echo "crashing clang-tidy: failed as it must ($(tail -n 1 "$work/out"))"
fi
exit $fail
