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
# difference is shown as a diff and fails the test.
. "$(dirname "$0")/../compare-outputs.sh"
kov=$1
script=$2
base=${script%.kov}
dir=$(dirname "$script")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
    "$kov" "$script" > "$work/both" 2>&1 < /dev/null
    status=$?
    diff -u "$base.both" "$work/both" > "$work/diff" || { echo "output differs:"; cat "$work/diff"; failed=1; }
else
    "$kov" "$script" > "$work/out" 2> "$work/err" < /dev/null
    status=$?
fi
compare_outputs "$base" "$work" "$status"
[ -z "$failed" ]
