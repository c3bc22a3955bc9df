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
. "$(dirname "$0")/../compare-outputs.sh"
kov=$1
script=$2
# The pinned fonts of the tests (tests/fonts/fonts.conf as the build wrote
# it), unless the caller chose a fontconfig file.
fonts=$(dirname "$kov")/tests/fonts/fonts.conf
if [ -z "${FONTCONFIG_FILE:-}" ] && [ -f "$fonts" ]; then
    FONTCONFIG_FILE=$(cd "$(dirname "$fonts")" && pwd)/fonts.conf
    export FONTCONFIG_FILE
fi
# The view layer runs without a screen in the tests.
KOV_HEADLESS=1
export KOV_HEADLESS
base=${script%.kov}
dir=$(dirname "$script")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=/dev/null
[ -f "$base.in" ] && input=$(cd "$(dirname "$base.in")" && pwd)/$(basename "$base.in")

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
fi
compare_outputs "$base" "$work" "$status"
[ -z "$failed" ]
