#!/bin/sh
# Loader speed: how fast text becomes values, through build/kov.
#
#   loader-speed.sh BUILD [SIZE] [--callgrind]
#
# Generates SIZE bytes (default 20,000,000) of mixed literals with a fixed
# seed (BUILD/bench/kov-loader-text) and measures four cases, each as a run
# of BUILD/kov less a baseline run that does everything else:
#   script     the text as a script of one big block, run by kov
#   load       transcode read/binary of the text's file
#   string     transcode of the text read into a string!
#   ascii      transcode of an all-ASCII text read into a string!
# For each: MB/s of processor time (user + system, best of three runs),
# MB/s of wall time, the system's share of the processor time, the minor
# page faults and the peak resident size above the baseline's (in MB and
# as a multiple of the text's size), and with --callgrind the instructions per byte (exact and
# repeatable on a loaded machine; each case runs once more under valgrind).
set -eu
build=$(cd "$1" && pwd)
size=${2:-20000000}
callgrind=no
[ "${3:-}" = "--callgrind" ] && callgrind=yes
kov=$build/kov
gen=$build/bench/kov-loader-text
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" "$size" "$work/data.kov" --script
"$gen" "$size" "$work/data.txt"
"$gen" "$size" "$work/ascii.txt" --ascii
bytes=$(wc -c < "$work/data.txt")

printf 'Kov []\n' > "$work/empty.kov"
printf 'Kov []\ntranscode read/binary %%data.txt\n' > "$work/load.kov"
printf 'Kov []\ns: read %%data.txt\n' > "$work/string-base.kov"
printf 'Kov []\ns: read %%data.txt\ntranscode s\n' > "$work/string.kov"
printf 'Kov []\ns: read %%ascii.txt\n' > "$work/ascii-base.kov"
printf 'Kov []\ns: read %%ascii.txt\ntranscode s\n' > "$work/ascii.kov"

# Prints "cpu wall faults peak-kb system" of the best of three runs (by processor time).
measure() {
    best=""
    for run in 1 2 3; do
        (cd "$work" && /usr/bin/time -f '%U %S %e %R %M' -o "$work/time" "$kov" "$1" > /dev/null)
        line=$(awk '{ printf "%.3f %.3f %d %d %.3f", $1 + $2, $3, $4, $5, $2 }' "$work/time")
        cpu=${line%% *}
        if [ -z "$best" ] || awk -v a="$cpu" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$line; fi
    done
    echo "$best"
}

instructions() {
    (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kov" "$1" 2>&1 > /dev/null) |
        awk '/Collected :/ { print $NF }'
}

printf '%-8s %10s %10s %8s %10s %10s %8s' case "MB/s cpu" "MB/s wall" "system" "faults" "peak MB" "x text"
[ $callgrind = yes ] && printf ' %10s' "instr/B"
printf '\n'
row() {  # name script baseline
    set -- "$1" $(measure "$2") $(measure "$3") "$2" "$3"
    name=$1 cpu=$2 wall=$3 faults=$4 peak=$5 sys=$6 bcpu=$7 bwall=$8 bfaults=$9
    shift 9
    bpeak=$1 bsys=$2
    awk -v n="$name" -v b="$bytes" -v c="$cpu" -v w="$wall" -v f="$faults" -v p="$peak" -v s="$sys" \
        -v bc="$bcpu" -v bw="$bwall" -v bf="$bfaults" -v bp="$bpeak" -v bs="$bsys" 'BEGIN {
        mb = b / 1e6; dc = c - bc; dw = w - bw
        printf "%-8s %10.1f %10.1f %7.0f%% %10d %10.1f %8.2f", n, (dc > 0 ? mb / dc : 0), (dw > 0 ? mb / dw : 0),
               (dc > 0 ? 100 * (s - bs) / dc : 0), f - bf, (p - bp) / 1024, (p - bp) * 1024 / b }'
    if [ $callgrind = yes ]; then
        shift 2
        i=$(instructions "$1")
        j=$(instructions "$2")
        awk -v i="$i" -v j="$j" -v b="$bytes" 'BEGIN { printf " %10.1f", (i - j) / b }'
    fi
    printf '\n'
}
row script data.kov empty.kov
row load load.kov empty.kov
row string string.kov string-base.kov
row ascii ascii.kov ascii-base.kov
