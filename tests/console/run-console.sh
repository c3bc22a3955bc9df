#!/bin/sh
# Runs one console test: `run-console.sh <kov> <dir/name.in>`.
#
# name.in is piped into kov with no script, in a fresh empty folder. Beside
# it: name.out the expected stdout, name.err the expected first lines of
# stderr (stderr must be empty when absent), name.status the expected exit
# status (0 when absent). The path of the folder the test runs in shows as
# @DIR@ in both outputs. A difference is shown as a diff and fails the test.
kov=$1
input=$2
base=${input%.in}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" && cd "$work/run" || exit 2
run=$(pwd -P)

expected_status=0
[ -f "$base.status" ] && expected_status=$(cat "$base.status")

"$kov" < "$input" > "$work/out.raw" 2> "$work/err.raw"
status=$?
sed "s|$run|@DIR@|g" "$work/out.raw" > "$work/out"
sed "s|$run|@DIR@|g" "$work/err.raw" > "$work/err"
if [ -f "$base.out" ]; then
    diff -u "$base.out" "$work/out" > "$work/diff" || { echo "stdout differs:"; cat "$work/diff"; failed=1; }
elif [ -s "$work/out" ]; then
    echo "unexpected stdout:"; cat "$work/out"; failed=1
fi
if [ -f "$base.err" ]; then
    head -n "$(wc -l < "$base.err")" "$work/err" > "$work/err-head"
    diff -u "$base.err" "$work/err-head" > "$work/diff" || { echo "stderr differs:"; cat "$work/diff"; failed=1; }
elif [ -s "$work/err" ]; then
    echo "unexpected stderr:"; cat "$work/err"; failed=1
fi
if [ "$status" != "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
[ -z "$failed" ]
