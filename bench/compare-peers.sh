#!/bin/sh
# The language benchmarks: programs in Kov and in up to three peers (Lua
# 5.4, Python 3, Tcl 8.6), under bench/programs/ as NAME.kov, NAME.lua,
# NAME.py and NAME.tcl; a peer without its file is left out ("-"). Each
# program's size is the word SIZE in its text.
#
# The programs come in sets, each a table beside this script, SET.table:
# one line a program (name, timed size, small size, and the small size's
# output as the rest of the line), "#" starting a comment. peers.table holds
# the first programs; ways.table each family of work written in the several
# ordinary ways a newcomer writes it.
#
# Data: when bench/programs/NAME-data.py exists, it is run first as
#   python3 NAME-data.py FILE SIZE
# and writes the program's input to FILE (its own fixed seed, so the same
# size always gives the same bytes); the word DATAFILE in each program's
# text stands for that file's path.
#
#   compare-peers.sh KOV [--set SET] [NAME...]
#                       times every program of SET (peers unless given), or
#                       the ones named (of any set), in each language and
#                       prints the median user CPU of each, the median
#                       ratios Kov/peer, and the peak memory of each against
#                       Python's
#   compare-peers.sh KOV --check P
#                       runs P.kov once at its small size and compares the
#                       output (exit 77: skipped, the program needs words not
#                       built yet)
#   compare-peers.sh KOV --check-peers [--set SET] [NAME...]
#                       runs every version of the programs at their small
#                       size and compares each one's output with the table
#                       (a peer whose interpreter is missing is passed over)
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

# The lines of a set's table without its comments.
rows() {
    grep -v '^#' "$here/$1.table" | grep -v '^ *$'
}

# The table line of one program, looked up in every set.
row() {
    for t in "$here"/*.table; do
        rows "$(basename "$t" .table)" | grep "^$1 " && return 0
    done
    echo "compare-peers.sh: no program $1 in any table" >&2
    return 1
}

# The interpreter itself, not a wrapper script that a version manager may
# have put first on the PATH (its start-up would count against Python).
# Looked up only where Python runs: a check of a program without data needs
# none, and the wrapper's own start-up is most of such a check's time.
find_python() {
    python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || python=python3
    [ -n "$python" ] || python=python3
}

prepare() {  # name ext size -> path of the program at that size, its data made first
    data="$work/$1.$3.data"
    if [ -f "$programs/$1-data.py" ] && [ ! -f "$data" ]; then
        "$python" "$programs/$1-data.py" "$data" "$3" || return 1
    fi
    sed "s/SIZE/$3/g; s|DATAFILE|$data|g" "$programs/$1.$2" > "$work/$1.$3.$2"
    echo "$work/$1.$3.$2"
}

interpreter() {  # language -> the command that runs its programs
    case $1 in
        kov) echo "$kov" ;;
        lua) echo lua5.4 ;;
        py) echo "$python" ;;
        tcl) echo tclsh8.6 ;;
    esac
}

if [ "${2:-}" = "--check" ]; then
    name=$3
    line=$(row "$name") || exit 1
    small=$(echo "$line" | cut -d' ' -f3)
    expected=$(echo "$line" | cut -d' ' -f4-)
    [ -f "$programs/$name-data.py" ] && find_python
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

find_python
mode=time
if [ "${2:-}" = "--check-peers" ]; then
    mode=check-peers
    shift
fi
shift
set_name=peers
if [ "${1:-}" = "--set" ]; then
    set_name=$2
    shift 2
    [ -f "$here/$set_name.table" ] || { echo "compare-peers.sh: no table $set_name.table"; exit 1; }
fi
if [ $# -eq 0 ]; then
    table=$(rows "$set_name")
else
    table=$(for name in "$@"; do row "$name"; done) || exit 1
fi

if [ $mode = check-peers ]; then
    failed=0
    while read -r name size small expected; do
        for language in kov lua py tcl; do
            [ -f "$programs/$name.$language" ] || continue
            run=$(interpreter $language)
            command -v "$run" > /dev/null || continue
            program=$(prepare "$name" $language "$small") || { failed=1; continue; }
            "$run" "$program" > "$work/out" 2> "$work/err" < /dev/null
            status=$?
            got=$(tail -n 1 "$work/out")
            if [ $status -ne 0 ] || [ "$got" != "$expected" ]; then
                echo "$name.$language at size $small: status $status, printed '$got', expected '$expected'"
                head -n 3 "$work/err"
                failed=1
            fi
        done
    done <<EOF_TABLE
$table
EOF_TABLE
    exit $failed
fi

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

printf '%-15s %7s %7s %7s %7s %8s %8s %8s   %7s %7s %6s %6s %6s\n' program kov lua python tcl \
    kov/lua kov/py kov/tcl "kov MB" "py MB" kov/py lua/py tcl/py
echo "$table" | while read -r name size small expected; do
    k_prog=$(prepare "$name" kov "$size") || { echo "$name: its data could not be made"; continue; }
    : > "$work/kov.times"
    : > "$work/kov.memory"
    note=""
    for peer in lua py tcl; do
        run=$(interpreter $peer)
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
    printf '%-15s %7s %7s %7s %7s %8s %8s %8s   %7s %7s %6s %6s %6s%s\n' "$name" \
        "$(median 3 < "$work/kov.times")" "$(median 3 < "$work/lua.times")" \
        "$(median 3 < "$work/py.times")" "$(median 3 < "$work/tcl.times")" \
        "$(median 2 < "$work/lua.ratios")" "$(median 2 < "$work/py.ratios")" \
        "$(median 2 < "$work/tcl.ratios")" \
        "$k_mem" "$p_mem" "$(ratio "$k_mem" "$p_mem")" \
        "$(ratio "$(median 1 < "$work/lua.memory")" "$p_mem")" \
        "$(ratio "$(median 1 < "$work/tcl.memory")" "$p_mem")" "$note"
done
