#!/bin/sh
# The GUI console run headless from the command line, fed by the stdin
# keyboard: what its configuration file holds after a run, how a file read
# at start-up is repaired, when the window shows and when the program ends.
# Every case starts from a fresh HOME unless it names the file it starts
# with; what a case checks it writes with `write-stdout`.
kov=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failed=0
fonts=$(dirname "$kov")/tests/fonts/fonts.conf
if [ -z "${FONTCONFIG_FILE:-}" ] && [ -f "$fonts" ]; then
    FONTCONFIG_FILE=$(cd "$(dirname "$fonts")" && pwd)/fonts.conf
    export FONTCONFIG_FILE
fi
KOV_HEADLESS=1
KOV_CONSOLE=gui
export KOV_HEADLESS KOV_CONSOLE
cfg_dir=.kov/.Kov-Console
cfg=$cfg_dir/console-cfg.kov

fail() {
    echo "$1"
    failed=1
}

# run <name> <cfg text or -> <stdin> <args...>: a run in a fresh HOME, the
# configuration file written first unless "-"; leaves out, err, status.
run() {
    name=$1 text=$2 input=$3
    shift 3
    rm -rf home && mkdir home || exit 2
    HOME=$(cd home && pwd)
    export HOME
    if [ "$text" != "-" ]; then
        mkdir -p "home/$cfg_dir" && printf '%b' "$text" > "home/$cfg"
    fi
    printf '%b' "$input" | "$kov" "$@" > out 2> err
    status=$?
}

# expect <name> <status> <stdout> [<first stderr line>]
expect() {
    got_out=$(cat out)
    got_err=$(head -n 1 err)
    [ "$status" = "$2" ] || fail "$1: status $status, want $2"
    [ "$got_out" = "$3" ] || fail "$1: stdout [$got_out], want [$3]"
    [ "$got_err" = "${4:-}" ] || fail "$1: stderr [$got_err], want [${4:-}]"
}

# ---- The file a first run writes, and what a second run reads of it --------

defaults='Kov [
	Purpose: "Kov Console Configuration File"
]

win-pos: (200, 200)
win-size: 640x480
font-name: "Monospace"
font-size: 11
font-color: 0.0.0
background: 252.252.252
mouse-paste?: false
menu-bar?: true
dark-mode?: no
buffer-lines: 10000
history: ["quit"]'
run "fresh" - 'quit\n'
expect "fresh" 0 ""
[ -f "home/$cfg" ] || fail "fresh: no configuration file"
[ "$(cat "home/$cfg")" = "$defaults" ] || fail "fresh: the file holds [$(cat "home/$cfg")]"
# No line feed after the last bracket.
[ "$(tail -c 1 "home/$cfg" | od -An -c | tr -d ' ')" = "]" ] || fail "fresh: the file ends in a line feed"

run "read back" "$defaults" 'write-stdout mold reduce [gui-console-ctx/win/offset gui-console-ctx/win/size gui-console-ctx/font/name gui-console-ctx/font/size system/console/history]\nquit\n'
expect "read back" 0 '[(200, 200) 640x480 "Monospace" 11 [{write-stdout mold reduce [gui-console-ctx/win/offset gui-console-ctx/win/size gui-console-ctx/font/name gui-console-ctx/font/size system/console/history]} "quit"]]'

# ---- Repairs at start-up --------------------------------------------------------

# repair <name> <cfg text> <expression> <its molded value>
repair() {
    run "$1" "$2" "write-stdout mold $3\nquit\n"
    expect "$1" 0 "$4"
}
keys='reduce [c/win-pos c/win-size c/font-size c/mouse-paste? c/buffer-lines length? c/history]'
show="do [c: gui-console-ctx/cfg $keys]"
defaults_shown='[(200, 200) 640x480 11 false 10000 1]'
repair "empty file" "" "$show" "$defaults_shown"
repair "binary bytes" '\001\002\377\376\000Kov [' "$show" "$defaults_shown"
repair "not loadable" 'Kov [Purpose: "x"]\nwin-size: [[(\n' "$show" "$defaults_shown"
repair "no header" 'win-size: 800x600\n' "$show" "$defaults_shown"
repair "deeply nested" "Kov []\nhistory: $(printf '%.0s[' $(seq 1 3000))" "$show" "$defaults_shown"
repair "wrong datatypes" 'Kov []\nfont-size: 12.5\nmouse-paste?: "true"\nwin-pos: 10x10\nwin-size: (1, 2)\n' \
    "$show" "$defaults_shown"
repair "buffer and history repaired" 'Kov []\nbuffer-lines: 0\nhistory: ["a" 1 b "c"]\n' \
    'reduce [gui-console-ctx/cfg/buffer-lines next gui-console-ctx/cfg/history]' '[10000 ["a" "c"]]'
repair "buffer and history of other types" 'Kov []\nbuffer-lines: "many"\nhistory: "x"\n' \
    'reduce [gui-console-ctx/cfg/buffer-lines length? gui-console-ctx/cfg/history]' '[10000 1]'
repair "unknown keys kept" 'Kov []\nmy-key: 42\n' 'select gui-console-ctx/cfg (quote my-key:)' '42'
repair "font sizes of no size" 'Kov []\nfont-size: 0\n' 'gui-console-ctx/console/font/size' '11'
repair "a negative font size" 'Kov []\nfont-size: -5\n' 'gui-console-ctx/console/font/size' '11'
repair "a huge font size" 'Kov []\nfont-size: 5000\n' 'reduce [gui-console-ctx/console/font/size 0 < gui-console-ctx/terminal/line-h]' '[5000 true]'
# Windows of no size or of an absurd one: the windowing layer keeps 1 to
# 16384 points a side, and the console still prints.
works='(print "works" last gui-console-ctx/terminal/lines)'
repair "an empty window" 'Kov []\nwin-size: 0x0\n' "$works" '"works"'
repair "a negative window" 'Kov []\nwin-size: -50x-20\n' "$works" '"works"'
repair "a huge window" 'Kov []\nwin-size: 100000x100000\n' "$works" '"works"'
repair "off every screen" 'Kov []\nwin-pos: (-5000, 90000)\n' 'gui-console-ctx/win/offset' '(400, 210)'
run "a long history" "Kov []\nhistory: [$(seq 1 100000 | sed 's/.*/"&"/' | tr '\n' ' ')]\n" 'quit\n'
expect "a long history" 0 ""
# The 100 newest are kept, the line just typed first.
kept=$(grep '^history:' "home/$cfg" | grep -o '"[^"]*"')
[ "$(echo "$kept" | sed -n '1p;2p;100p;101p' | tr '\n' ' ')" = '"quit" "1" "99" ' ] ||
    fail "a long history: the file keeps [$(echo "$kept" | head -3 | tr '\n' ' ')...]"

# ---- A damaged file, and what cannot be read in its place ----------------------

# Every history entry that loads is kept with the settings before the
# damage; the file is written whole, mode 600, in a folder of mode 700.
run "a damaged history" 'Kov []\nfont-size: 12\nhistory: ["good1" "good2" "bad\n' \
    'write-stdout mold reduce [gui-console-ctx/cfg/font-size next system/console/history]\nquit\n'
expect "a damaged history" 0 '[12 ["good1" "good2"]]'
grep -q '^history: \["quit" {write-stdout .*} "good1" "good2"\]$' "home/$cfg" ||
    fail "a damaged history: the file holds [$(cat "home/$cfg")]"
run "a damaged entry" 'Kov []\nhistory: ["new" "mid #[zz]\n"old"]\n' 'quit\n'
expect "a damaged entry" 0 ""
grep -q '^history: \["quit" "new" "old"\]$' "home/$cfg" ||
    fail "a damaged entry: the file holds [$(cat "home/$cfg")]"
run "private" - 'quit\n'
[ "$(stat -c %a "home/$cfg")" = 600 ] || fail "private: the file's mode is $(stat -c %a "home/$cfg")"
[ "$(stat -c %a "home/$cfg_dir")" = 700 ] || fail "private: the folder's mode is $(stat -c %a "home/$cfg_dir")"
run "private over a public file" 'Kov []\n' 'quit\n'
[ "$(stat -c %a "home/$cfg")" = 600 ] || fail "private over a public file: the mode is $(stat -c %a "home/$cfg")"

# A file just within the size read, damaged everywhere: start-up takes
# what loads before the damage, without a pass over the rest for each.
rm -rf home && mkdir -p "home/$cfg_dir" && HOME=$(cd home && pwd) && export HOME
python3 -c 'import sys; sys.stdout.write("Kov []\nhistory: [\"a\"]\n" + ")" * (16 * 1024 * 1024 - 30))' > "home/$cfg"
printf 'write-stdout mold next system/console/history\nquit\n' | timeout 60 "$kov" > out 2> err
status=$?
expect "damaged everywhere" 0 '["a"]'

# unread <name> <command making the file's place in $place> <test of it
# after>: start-up and quit do not wait on it, the window's settings and
# the session's history are kept, and it is left as it stands (one line
# on stderr says so).
unread() {
    rm -rf home && mkdir -p "home/$cfg_dir" && HOME=$(cd home && pwd) && export HOME
    place=home/$cfg
    eval "$2"
    printf 'write-stdout mold length? system/console/history\nquit\n' | timeout 60 "$kov" > out 2> err
    status=$?
    expect "$1" 0 "1" "*** Console: the configuration could not be saved to $HOME/$cfg: something in its place cannot be read, and is left as it is"
    eval "$3" || fail "$1: the file's place was changed: $(ls -la "home/$cfg_dir")"
}
unread "a FIFO" 'mkfifo "$place"' '[ -p "$place" ]'
unread "a link to /dev/zero" 'ln -s /dev/zero "$place"' '[ "$(readlink "$place")" = /dev/zero ]'
# A regular file whose read fails (EIO), for root too.
unread "a read error" 'ln -s /proc/self/mem "$place"' '[ "$(readlink "$place")" = /proc/self/mem ]'
unread "a folder" 'mkdir "$place" && : > "$place/inside"' '[ -f "$place/inside" ]'
unread "a file past the size read" 'printf "Kov []\n" > "$place" && truncate -s 16777217 "$place"' \
    '[ "$(stat -c %s "$place")" = 16777217 ] && [ "$(head -c 6 "$place")" = "Kov []" ]'

# A file of mode 000: root reads it, so as root the console runs as the
# user nobody (a copy of kov in a folder nobody may enter).
nb=$(mktemp -d)
mkdir -p "$nb/home/$cfg_dir" && cp "$kov" "$nb/kov" && printf 'Kov []\nhistory: ["kept"]\n' > "$nb/home/$cfg" &&
    chmod 000 "$nb/home/$cfg" && chmod 755 "$nb" || exit 2
as=""
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$nb" && as="setpriv --reuid=65534 --regid=65534 --clear-groups" || exit 2
fi
printf 'quit\n' | env -u FONTCONFIG_FILE HOME="$nb/home" $as timeout 60 "$nb/kov" > out 2> err
status=$?
[ "$status" = 0 ] || fail "a file of mode 000: status $status"
grep -q "something in its place cannot be read" err || fail "a file of mode 000: stderr [$(cat err)]"
[ "$(stat -c %a "$nb/home/$cfg")" = 0 ] || fail "a file of mode 000: the mode is $(stat -c %a "$nb/home/$cfg")"
chmod 600 "$nb/home/$cfg"
[ "$(cat "$nb/home/$cfg")" = 'Kov []
history: ["kept"]' ] || fail "a file of mode 000: it holds [$(cat "$nb/home/$cfg")]"
rm -rf "$nb"

# ---- When the window shows and how the program ends -----------------------------

printf 'Kov []\nwrite-stdout mold gui-console-ctx/win/visible?\n' > quiet.kov
run "a quiet script" - '' quiet.kov
expect "a quiet script" 0 "false"
[ -e "home/$cfg" ] && fail "a quiet script: the file was written"

printf 'Kov []\nprint "shown"\n' > printing.kov
run "a printing script" - '' printing.kov
expect "a printing script" 0 ""
[ -f "home/$cfg" ] || fail "a printing script: the console did not stay to its close request"

run "catch" - 'write-stdout mold gui-console-ctx/win/visible?\nquit\n' --catch quiet.kov
expect "catch" 0 "falsetrue"

printf 'Kov []\n1 / 0\n' > failing.kov
run "a failing script" - 'write-stdout mold to logic! find gui-console-ctx/terminal/lines "*** Math Error: attempt to divide by zero"\nquit\n' failing.kov
expect "a failing script" 0 "true"

printf 'Kov []\nwrite-stdout mold gui-console-ctx/win/visible?\nwrite-stdout mold input\nwrite-stdout mold gui-console-ctx/win/visible?\nquit\n' > hidden.kov
run "input shows a hidden window" - 'typed\n' hidden.kov
expect "input shows a hidden window" 0 'false"typed"true'

# A window of the script's own, opened and closed: the keys come back to
# the console.
printf 'Kov []\nprint "start"\nw: view/no-wait layout [button "x"]\nunview/only w\nwrite-stdout mold ask "? "\nquit\n' > window.kov
run "keys back after a window" - 'typed\n' window.kov
expect "keys back after a window" 0 '"typed"'

run "the close request" - '1 + 1\n'
expect "the close request" 0 ""
grep -q '"1 + 1"' "home/$cfg" || fail "the close request: the history was not saved"

run "a last line without its line feed" - 'write-stdout "ran"'
expect "a last line without its line feed" 0 "ran"

# A megabyte line keeps the line length of a terminal and the next line
# comes as typed.
python3 -c "print('x' * 1048576); print('write-stdout \"after\"')" > megabyte.in
rm -rf home && mkdir home && HOME=$(cd home && pwd) && export HOME
"$kov" < megabyte.in > out 2> err
status=$?
expect "a megabyte line" 0 "after"

run "the stdin keyboard's bad bytes" - 'write-stdout "a\000b\033[99;99;99zc"\n\033'
expect "the stdin keyboard's bad bytes" 0 "abc"

# A configuration that cannot be written: one line on stderr, and quit
# still ends the program.
rm -rf home && mkdir home && HOME=$(cd home && pwd) && export HOME && printf 'x' > home/.kov
printf 'quit\n' | "$kov" > out 2> err
status=$?
[ "$status" = 0 ] || fail "unwritable: status $status"
[ "$(wc -l < err)" = 1 ] || fail "unwritable: stderr [$(cat err)]"
grep -q "^\*\*\* Console: the configuration could not be saved to .*console-cfg.kov" err ||
    fail "unwritable: stderr [$(cat err)]"

exit $failed
