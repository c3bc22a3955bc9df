#!/bin/sh
# The language benchmarks: programs in Kov and in up to three peers (Lua
# 5.4, Python 3, Tcl 8.6), under bench/programs/ as NAME.kov, NAME.lua,
# NAME.py and NAME.tcl; a peer without its file is left out ("-"). Each
# program's size is the word SIZE in its text.
#
# Data: when bench/programs/NAME-data.py exists, it is run first as
#   python3 NAME-data.py FILE SIZE
# and writes the program's input to FILE (its own fixed seed, so the same
# size always gives the same bytes); the word DATAFILE in each program's
# text stands for that file's path.
#
#   compare-peers.sh KOV [NAME...]  times every program (or the ones named)
#                                   in each language and prints the median
#                                   user CPU of each, the median ratios
#                                   Kov/peer, and the peak memory of each
#                                   against Python's
#   compare-peers.sh KOV --check P  runs P.kov once at its small size and
#                                   compares the output (exit 77: skipped,
#                                   the program needs words not built yet)
#
# The machine is shared, so absolute times move with its load: the ratios
# are the figure. Each ratio comes from pairs of runs, Kov then the peer
# straight after, so that both runs of a pair meet about the same load;
# PAIRS rounds (5 unless set in the environment) give each peer that many
# pairs, and the median of their ratios is printed. User CPU and the peak
# resident size are read from the child's resource usage, not from the
# wall clock.
set -u
kov=$1
here=$(cd "$(dirname "$0")" && pwd)
programs="$here/programs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pairs=${PAIRS:-5}

# name, timed size, small size, the small size's result (the rest of the line)
table="fib 32 15 610
loop 15000000 1000 9009
block 6000000 1000 49500
strings 6000000 1000 4000
calls 2000000 1000 14500
walk 100000 10 50500
locals 2000000 1000 16083
objects 2000000 1000 5003
sort 1500 1 126513
parse 400000 200 320 160 16000
trees 16 6 255 1004 127
sort-integers 1000000 1000 1000 402 998921 402
sort-strings 200000 1000 1000 aadrkfskkq nfufwcsohr ýzfxzhma 17
logparse 200000 500 500 20551 32 252 84 344 44 28
textsets 20 1 7265 474903 500088 895095 658188 731973
json-trip 80000 20 20 7966 3721
csv-sum 300000 50 50 27815 124085
wordcount 330000 40 396 218 31
rejoin 1000000 100 100 12000"

# The interpreter itself, not a wrapper script that a version manager may
# have put first on the PATH (its start-up would count against Python).
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || python=python3
[ -n "$python" ] || python=python3

prepare() {  # name ext size -> path of the program at that size, its data made first
    data="$work/$1.$3.data"
    if [ -f "$programs/$1-data.py" ] && [ ! -f "$data" ]; then
        "$python" "$programs/$1-data.py" "$data" "$3" || return 1
    fi
    sed "s/SIZE/$3/g; s|DATAFILE|$data|g" "$programs/$1.$2" > "$work/$1.$3.$2"
    echo "$work/$1.$3.$2"
}

if [ "${2:-}" = "--check" ]; then
    name=$3
    line=$(echo "$table" | grep "^$name ")
    small=$(echo "$line" | cut -d' ' -f3)
    expected=$(echo "$line" | cut -d' ' -f4-)
    program=$(prepare "$name" kov "$small") || exit 1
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
shift
only=" $* "

# Runs the command once with stdout in $work/out and stderr in $work/err;
# prints its user CPU in seconds and its peak resident size in megabytes,
# or "- -" when it failed.
run_once() {
    "$python" -c '
import os, sys
out = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
err = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
pid = os.fork()
if pid == 0:
    os.dup2(os.open("/dev/null", os.O_RDONLY), 0)
    os.dup2(out, 1)
    os.dup2(err, 2)
    try:
        os.execvp(sys.argv[3], sys.argv[3:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
print("%.3f %.1f" % (usage.ru_utime, usage.ru_maxrss / 1024.0) if status == 0 else "- -")
' "$work/out" "$work/err" "$@"
}

median() {  # decimals; numbers, one a line -> their median, or "-" when any is "-"
    sort -g | awk -v d="$1" '$1 == "-" { bad = 1 } { v[NR] = $1 }
        END { if (bad || NR == 0) { print "-"; exit }
              m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%.*f\n", d, m }'
}

ratio() {  # a b -> a / b with two decimals, or "-"
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f\n", a / b }'
}

printf '%-13s %7s %7s %7s %7s %8s %8s %8s   %7s %7s %6s %6s %6s\n' program kov lua python tcl \
    kov/lua kov/py kov/tcl "kov MB" "py MB" kov/py lua/py tcl/py
echo "$table" | while read -r name size small expected; do
    case $only in "  ") ;; *" $name "*) ;; *) continue ;; esac
    k_prog=$(prepare "$name" kov "$size") || { echo "$name: its data could not be made"; continue; }
    : > "$work/kov.times"
    : > "$work/kov.memory"
    note=""
    for peer in lua py tcl; do
        case $peer in
            lua) run=lua5.4 ;;
            py) run=$python ;;
            tcl) run=tclsh8.6 ;;
        esac
        : > "$work/$peer.times"
        : > "$work/$peer.memory"
        : > "$work/$peer.ratios"
        if [ ! -f "$programs/$name.$peer" ]; then
            echo "-" > "$work/$peer.times"
            echo "-" > "$work/$peer.memory"
            echo "-" > "$work/$peer.ratios"
            continue
        fi
        p_prog=$(prepare "$name" "$peer" "$size")
        round=1
        while [ $round -le "$pairs" ]; do
            set -- $(run_once "$kov" "$k_prog")
            k=$1
            echo "$2" >> "$work/kov.memory"
            [ $round = 1 ] && k_out=$(tail -n 1 "$work/out") && k_err=$(head -n 1 "$work/err")
            set -- $(run_once "$run" "$p_prog")
            p=$1
            echo "$2" >> "$work/$peer.memory"
            [ $round = 1 ] && p_out=$(tail -n 1 "$work/out")
            echo "$k" >> "$work/kov.times"
            echo "$p" >> "$work/$peer.times"
            if [ "$k" = "-" ] || [ "$p" = "-" ]; then
                echo "-" >> "$work/$peer.ratios"
            else
                awk -v k="$k" -v p="$p" 'BEGIN { if (p > 0) printf "%.4f\n", k / p; else print "-" }' \
                    >> "$work/$peer.ratios"
            fi
            round=$((round + 1))
        done
        if [ "$k" = "-" ]; then
            note="  kov failed: $k_err"
        elif [ "$p_out" != "$k_out" ]; then
            note="$note  $peer printed $p_out, kov $k_out"
        fi
    done
    k_mem=$(median 1 < "$work/kov.memory")
    p_mem=$(median 1 < "$work/py.memory")
    printf '%-13s %7s %7s %7s %7s %8s %8s %8s   %7s %7s %6s %6s %6s%s\n' "$name" \
        "$(median 3 < "$work/kov.times")" "$(median 3 < "$work/lua.times")" \
        "$(median 3 < "$work/py.times")" "$(median 3 < "$work/tcl.times")" \
        "$(median 2 < "$work/lua.ratios")" "$(median 2 < "$work/py.ratios")" \
        "$(median 2 < "$work/tcl.ratios")" \
        "$k_mem" "$p_mem" "$(ratio "$k_mem" "$p_mem")" \
        "$(ratio "$(median 1 < "$work/lua.memory")" "$p_mem")" \
        "$(ratio "$(median 1 < "$work/tcl.memory")" "$p_mem")" "$note"
done
