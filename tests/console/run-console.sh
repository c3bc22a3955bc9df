#!/bin/sh
# Runs one console test: `run-console.sh <kov> <dir/name.in>`.
#
# name.in is piped into kov with no script, in a fresh empty folder. Beside
# it: name.out the expected stdout, name.err the expected first lines of
# stderr (stderr must be empty when absent), name.status the expected exit
# status (0 when absent). The path of the folder the test runs in shows as
# @DIR@ in both outputs. A difference is shown as a diff and fails the test.
. "$(dirname "$0")/../compare-outputs.sh"
kov=$1
input=$2
base=${input%.in}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" && cd "$work/run" || exit 2
run=$(pwd -P)

"$kov" < "$input" > "$work/out.raw" 2> "$work/err.raw"
status=$?
sed "s|$run|@DIR@|g" "$work/out.raw" > "$work/out"
sed "s|$run|@DIR@|g" "$work/err.raw" > "$work/err"
compare_outputs "$base" "$work" "$status"
[ -z "$failed" ]
