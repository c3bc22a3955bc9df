#!/bin/sh
# The command line through the console's launch path: a table of scripts
# and arguments with the exit status, stdout and the first line of stderr
# each must give. A failing script reports on stderr only and exits 1.
kov=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failed=0

printf 'Kov []\nprint 1 + 1\n' > ok.kov
printf '#!/usr/bin/env kov\nKov []\nprint 1 + 1\n' > bang.kov
printf 'print 1\n' > nohdr.kov
printf 'Kov/System []\nprint 1\n' > system.kov
printf 'Kov []\nprint "a"\n1 / 0\n' > error.kov
printf 'Kov []\nprint "a" halt print "b"\n' > halt.kov
printf 'Kov []\nprint "a"\n()\n' > unset.kov
printf 'Kov []\nquit/return 3\n' > quit3.kov
printf 'Kov []\nprint [1\n' > noload.kov
printf 'Kov []\nwhile [line: input] [print ["got" line]]\nprint mold ask "? "\n' > lines.kov
printf 'Kov []\nprint mold system/options/args\n' > args.kov
printf 'Kov []\nprint "odd"\n' > ./--odd.kov
printf 'Kov' > kovonly.kov
printf 'Kov [\n' > open.kov
printf 'kov []\nprint 1\n' > lower.kov
: > empty.kov
mkdir folder.kov

# check <name> <status> <stdout> <first stderr line> <stdin> <args...>
check() {
    name=$1 status=$2 out=$3 err=$4 input=$5
    shift 5
    printf '%b' "$input" | timeout 60 "$kov" "$@" > out 2> err
    got=$?
    got_out=$(cat out)
    got_err=$(head -n 1 err)
    if [ "$got" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ]; then
        echo "$name: status $got (want $status)"
        echo "  stdout: [$got_out] want [$out]"
        echo "  stderr: [$got_err] want [$err]"
        failed=1
    fi
}

banner='--== Kov 0.6.6 ==-- 
Type HELP for starting information. 
'
check "end of input" 0 "$banner
>> " "" ""
check "quit" 0 "$banner
>> " "" "quit\n"
check "quit/return" 3 "$banner
>> " "" "quit/return 3\n"
check "q/return" 5 "$banner
>> " "" "q/return 5\n"
check "script to its end" 0 "2" "" "" ok.kov
check "unset last value" 0 "a" "" "" unset.kov
check "shell line" 0 "2" "" "" bang.kov
check "quit in script" 3 "" "" "" quit3.kov
# A script's input and ask answer none at end of input; the console's own
# read still ends the session there.
check "script reads to end" 0 "got a
got b
? none" "" "a\nb" lines.kov
check "script reads nothing" 0 "? none" "" "" lines.kov
check "input at end in console" 0 "$banner
>> none
>> " "" "print mold input\n"
check "no header" 1 "" "*** Error: Kov header not found!" "" nohdr.kov
check "lower-case header" 1 "" "*** Error: Kov header not found!" "" lower.kov
check "empty file" 1 "" "*** Error: Kov header not found!" "" empty.kov
check "only Kov" 1 "" "*** Error: Kov header not found!" "" kovonly.kov
check "system header" 1 "" "*** Error: contains Kov/System code which requires compilation!" "" system.kov
check "error" 1 "a" "*** Math Error: attempt to divide by zero" "" error.kov
check "halted" 1 "a" "(halted)" "" halt.kov
check "does not load" 1 "" "*** Syntax Error: (line 3, opened at line 2) missing ] at [1" "" noload.kov
check "open header" 1 "" "*** Syntax Error: (line 2, opened at line 1) missing ] at [" "" open.kov
check "missing file" 1 "" "*** Access Error: cannot open: %missing.kov" "" missing.kov
check "folder" 1 "" "*** Error: %folder.kov is a folder, not a script" "" folder.kov
check "folder with its slash" 1 "" "*** Error: %folder.kov/ is a folder, not a script" "" folder.kov/
check "-- then a dashed name" 0 "odd" "" "" -- --odd.kov
check "--catch after a failure" 0 "a
>> == 2
>> " "*** Math Error: attempt to divide by zero" "1 + 1\n" --catch error.kov
check "--catch with arguments" 0 '["a" "b"]
>> ' "" "" --catch args.kov a b
check "--catch, missing file" 0 "$banner
>> " "*** Access Error: cannot open: %missing.kov" "" --catch missing.kov
check "script arguments" 0 '["x" "--y"]' "" "" args.kov x --y

# --help and --version (-h, -v) before the script answer on stdout and end;
# after the script they are its own arguments, after -- the script's name.
help_first='Usage: kov [--catch] [--] [script [argument ...]]'
for option in --help -h; do
    printf 'quit\n' | timeout 60 "$kov" "$option" > out 2> err
    got=$?
    if [ "$got" != 0 ] || [ -s err ] || [ "$(head -n 1 out)" != "$help_first" ] || ! grep -q -- '--version' out; then
        echo "$option: status $got, stdout [$(cat out)], stderr [$(cat err)]"
        failed=1
    fi
done
check "--version" 0 "Kov 0.6.6" "" "quit\n" --version
check "-v" 0 "Kov 0.6.6" "" "quit\n" -v
check "--catch --version" 0 "Kov 0.6.6" "" "" --catch --version
check "a script's own --help" 0 '["--help" "-v"]' "" "" args.kov --help -v
check "-- then -v" 1 "" "*** Access Error: cannot open: %-v" "" -- -v

# The script is preprocessed before it runs; a preprocessor error stops it
# before its first line, as a halt does.
printf 'Kov []\n#macro add1: func [n] [n + 1]\nprint add1 1\n#do [k: 5]\nprint #if k = 5 ["five"]\n' > macro.kov
printf 'Kov []\nprint "a"\n#if\n' > badif.kov
printf 'Kov []\nprint "a"\n#do [1 / 0]\n' > baddo.kov
check "directives" 0 "2
five" "" "" macro.kov
check "preprocessor syntax error" 1 "*** Preprocessor Error: Syntax error
*** Where: #if" "(halted)" "" badif.kov
check "preprocessor error in #do" 1 "*** Preprocessor Error in #do 
*** Math Error: attempt to divide by zero
*** Where: #do
*** Near : 1 / 0
*** Stack: launch try-do expand-directives expand do-code do-safe throw-error " "(halted)" "" baddo.kov

# After --catch the script's raw arguments keep the platform's quoting.
printf 'Kov []\nprint system/script/args\n' > raw.kov
check "raw arguments" 0 "'a' 'b c'
>> " "" "" --catch raw.kov a "b c"

# A line of a megabyte is read whole and its result cut; the console goes on.
python3 -c 'import sys; sys.stdout.write("length? \"" + "x" * 1000000 + "\"\n" + "{" + "y" * 1000000 + "}\n" + "1 + 1\n")' > long.in
"$kov" < long.in > out 2> err
got=$?
if [ "$got" != 0 ] || [ -s err ] || ! grep -q '^>> == 1000000$' out || ! grep -q '^>> == 2$' out \
    || [ "$(grep -c '^>> == {yyy.*\.\.\.$' out)" != 1 ] || [ "$(wc -c < out)" -gt 500 ]; then
    echo "megabyte line: status $got"; head -c 500 out; head -c 300 err
    failed=1
fi

# Input that ends inside an open block, paren, string or binary: its load
# error is shown and the console ends as at any end of input. Time-limited,
# and the output cut, since a console that waits for the rest spins.
# open_at_end <name> <stdin> <prompts after the first> <error line>
open_at_end() {
    name=$1 input=$2 cues=$3 error=$4
    (printf '%b' "$input" | timeout 60 "$kov" 2>&1; echo "[status $?]") | head -c 4000 > out
    want="$banner
>> $cues$error
*** Where: transcode
*** Near : system/console/launch
*** Stack: launch run eval-command ask drop-pending do-command load
[status 0]"
    if [ "$(cat out)" != "$want" ]; then
        echo "$name:"; head -c 600 out; echo
        failed=1
    fi
}
open_at_end "open block at end" '[\n' '[    ' '*** Syntax Error: (line 2, opened at line 1) missing ] at ['
open_at_end "open paren at end" '(\n' '(    ' '*** Syntax Error: (line 2, opened at line 1) missing ) at ('
open_at_end "open string at end" '{abc\n' '{    ' '*** Syntax Error: (line 2) invalid string at {abc'
open_at_end "open binary at end" '#{ab\n' '{    ' '*** Syntax Error: (line 2) invalid binary at #{ab'
open_at_end "open block over lines" 'x: [1\n2\n' '[    [    ' '*** Syntax Error: (line 3, opened at line 1) missing ] at [1'
open_at_end "no line feed at end" '[' '[    ' '*** Syntax Error: (line 2, opened at line 1) missing ] at ['

exit $failed
