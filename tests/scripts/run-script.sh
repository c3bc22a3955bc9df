#!/bin/sh
# Runs one Kov script test through the console's launch path:
# `run-script.sh <kov> <dir/name.kov>`.
#
# Beside name.kov: name.out is the expected stdout, name.err the expected
# first lines of stderr (an error's report goes on with its call trace;
# stderr must be empty when absent), name.status the expected exit status
# (0 when absent). A test whose name.both exists runs with stderr joined to stdout
# and compares the two streams as one, in order. A test whose name.tmpdir
# exists runs in a fresh empty folder, so the files it makes never land
# beside the tests; a number in name.tmpdir is the umask it runs under. A
# difference is shown as a diff and fails the test. A test whose name.in
# exists reads it as stdin (the lines a prompt such as the debugger's
# asks for); any other reads an empty stdin.
kov=$1
script=$2
base=${script%.kov}
dir=$(dirname "$script")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected_status=0
input=/dev/null
[ -f "$base.in" ] && input=$(cd "$(dirname "$base.in")" && pwd)/$(basename "$base.in")
[ -f "$base.status" ] && expected_status=$(cat "$base.status")

if [ -f "$base.tmpdir" ]; then
    # The console makes the script's folder current: the script runs as a
    # copy inside the fresh folder.
    mkdir "$work/run" && cd "$work/run" || exit 2
    mask=$(cat "$base.tmpdir")
    [ -n "$mask" ] && umask "$mask"
    cp "$script" "$work/run/" || exit 2
    script=$(basename "$script")
else
    cd "$dir" || exit 2
fi
if [ -f "$base.both" ]; then
    "$kov" "$script" > "$work/both" 2>&1 < "$input"
    status=$?
    diff -u "$base.both" "$work/both" > "$work/diff" || { echo "output differs:"; cat "$work/diff"; failed=1; }
else
    "$kov" "$script" > "$work/out" 2> "$work/err" < "$input"
    status=$?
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
fi
if [ "$status" != "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
[ -z "$failed" ]
