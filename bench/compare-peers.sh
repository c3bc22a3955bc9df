#!/bin/sh
# The language benchmarks: six programs in Kov and in three peers (Lua 5.4,
# Python 3, Tcl 8.6), under bench/programs/ as NAME.kov, NAME.lua, NAME.py
# and NAME.tcl. Each program's size is the word SIZE in its text.
#
#   compare-peers.sh KOV            times every program in all four languages
#                                   (best of three wall-clock runs), checks
#                                   that their outputs agree and prints the
#                                   ratios Kov/peer
#   compare-peers.sh KOV --check P  runs P.kov once at its small size and
#                                   compares the output (exit 77: skipped,
#                                   the program needs words not built yet)
set -u
kov=$1
here=$(cd "$(dirname "$0")" && pwd)
programs="$here/programs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, timed size, small size, the small size's result
table="fib 34 15 610
loop 30000000 1000 9009
block 1500000 1000 49500
strings 1000000 1000 4000
calls 2000000 1000 14500
walk 100000 10 50500"

prepare() {  # name ext size -> path of the program at that size
    sed "s/SIZE/$3/g" "$programs/$1.$2" > "$work/$1.$3.$2"
    echo "$work/$1.$3.$2"
}

# Runs a program three times; prints "seconds output" of the best run, or
# "- error" when it failed.
best_of_three() {
    best=""
    for run in 1 2 3; do
        start=$(date +%s%N)
        if ! "$@" > "$work/out" 2> "$work/err" < /dev/null; then
            echo "- error"
            return
        fi
        end=$(date +%s%N)
        ns=$((end - start))
        if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
    done
    printf '%d.%03d %s\n' $((best / 1000000000)) $((best / 1000000 % 1000)) "$(tail -n 1 "$work/out")"
}

ratio() {  # kov-seconds peer-seconds
    if [ "$1" = "-" ] || [ "$2" = "-" ]; then echo "-"; return; fi
    awk -v k="$1" -v p="$2" 'BEGIN { if (p > 0) printf "%.2f", k / p; else print "-" }'
}

if [ "${2:-}" = "--check" ]; then
    name=$3
    line=$(echo "$table" | grep "^$name ")
    small=$(echo "$line" | cut -d' ' -f3)
    expected=$(echo "$line" | cut -d' ' -f4)
    program=$(prepare "$name" kov "$small")
    "$kov" "$program" > "$work/out" 2> "$work/err" < /dev/null
    status=$?
    if [ $status -ne 0 ] && grep -q "has no value" "$work/err"; then
        echo "skipped: $(head -n 1 "$work/err")"
        exit 77
    fi
    got=$(tail -n 1 "$work/out")
    if [ $status -ne 0 ] || [ "$got" != "$expected" ]; then
        echo "$name.kov at size $small: status $status, printed '$got', expected '$expected'"
        cat "$work/err"
        exit 1
    fi
    exit 0
fi

# The interpreter itself, not a wrapper script that a version manager may
# have put first on the PATH (its start-up would count against Python).
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || python=python3
[ -n "$python" ] || python=python3

printf '%-8s %9s %9s %9s %9s %9s %9s %9s\n' program kov lua python tcl kov/lua kov/py kov/tcl
skipped=""
echo "$table" | while read -r name size small expected; do
    set -- $(best_of_three "$kov" "$(prepare "$name" kov "$size")"); k=$1 ko=${2:-}
    set -- $(best_of_three lua5.4 "$(prepare "$name" lua "$size")"); l=$1 lo=${2:-}
    set -- $(best_of_three "$python" "$(prepare "$name" py "$size")"); p=$1 po=${2:-}
    set -- $(best_of_three tclsh8.6 "$(prepare "$name" tcl "$size")"); t=$1 to=${2:-}
    note=""
    if [ "$k" = "-" ]; then
        note="  kov skipped: $(head -n 1 "$work/err")"
    elif [ "$ko" != "$lo" ] || [ "$ko" != "$po" ] || [ "$ko" != "$to" ]; then
        note="  outputs differ: kov $ko, lua $lo, python $po, tcl $to"
    fi
    printf '%-8s %9s %9s %9s %9s %9s %9s %9s%s\n' "$name" "$k" "$l" "$p" "$t" \
        "$(ratio "$k" "$l")" "$(ratio "$k" "$p")" "$(ratio "$k" "$t")" "$note"
done
