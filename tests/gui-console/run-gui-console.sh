#!/bin/sh
# Runs one test of the GUI console, headless and fed by the stdin keyboard:
# `run-gui-console.sh <kov> <dir/name.kov>` runs the script as a
# command-line script, `run-gui-console.sh <kov> <dir/name.in>` pipes
# name.in into kov with no script, as typed lines.
#
# Every run has a fresh empty HOME, so the console's configuration folder
# starts empty; a name.cfg beside the test is put there first as the
# configuration file. A script's name.in, when there is one, is its stdin
# (its lines reach the console after the script, or its own `ask`); any
# other reads an empty stdin. What the console prints lands in its window,
# not on stdout: tests write what they check with `write-stdout`. Beside
# the test: name.out the expected stdout, name.err the expected first
# lines of stderr (empty when absent), name.status the expected exit status
# (0 when absent). The run's folder shows as @DIR@ and HOME as @HOME@.
. "$(dirname "$0")/../compare-outputs.sh"
kov=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
test=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fonts=$(dirname "$kov")/tests/fonts/fonts.conf
if [ -z "${FONTCONFIG_FILE:-}" ] && [ -f "$fonts" ]; then
    FONTCONFIG_FILE=$(cd "$(dirname "$fonts")" && pwd)/fonts.conf
    export FONTCONFIG_FILE
fi
KOV_HEADLESS=1
KOV_CONSOLE=gui
export KOV_HEADLESS KOV_CONSOLE
case $test in
    *.kov) base=${test%.kov} ;;
    *) base=${test%.in} ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/home" && cd "$work/run" || exit 2
run=$(pwd -P)
HOME=$(cd "$work/home" && pwd -P)
export HOME
if [ -f "$base.cfg" ]; then
    mkdir -p "$HOME/.kov/.Kov-Console" && cp "$base.cfg" "$HOME/.kov/.Kov-Console/console-cfg.kov" || exit 2
fi
input=/dev/null
[ -f "$base.in" ] && input=$base.in
case $test in
    *.kov)
        cp "$test" "$work/run/" || exit 2
        "$kov" "$(basename "$test")" < "$input" > "$work/out.raw" 2> "$work/err.raw"
        ;;
    *) "$kov" < "$input" > "$work/out.raw" 2> "$work/err.raw" ;;
esac
status=$?
sed -e "s|$run|@DIR@|g" -e "s|$HOME|@HOME@|g" "$work/out.raw" > "$work/out"
sed -e "s|$run|@DIR@|g" -e "s|$HOME|@HOME@|g" "$work/err.raw" > "$work/err"
compare_outputs "$base" "$work" "$status"
[ -z "$failed" ]
