#!/bin/sh
# Instructions per unit of work of the walker's fixed costs, counted with
# callgrind on a release build: each case runs at two sizes and the
# difference of the totals over the difference of the units is printed, so
# start-up cancels out. The machine's load does not change these counts.
#
#   instructions.sh KOV [CASE...]    every case, or the ones named
set -u
kov=$1
shift
command -v valgrind > /dev/null || { echo "instructions.sh: valgrind is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | units per N (a sort of 100 values: its comparator calls) | setup | body run N times by `loop N [...]` (or a whole
# program when it holds N)
cases='statement|1||loop N [1]
global-read|1|x: 1|loop N [x]
local-read|1|f: func [/local x] [x: 1 loop N [x]]|f
global-set|1|x: 1|loop N [x: 1]
local-set|1|f: func [/local x] [loop N [x: 1]]|f
repeat-global|1||repeat i N [1]
repeat-local|1|f: func [/local i] [repeat i N [1]]|f
foreach-local|1|b: append/dup copy [] 1 N f: func [/local x] [foreach x b [1]]|f
call-1|1|f: func [a] [a]|loop N [f 1]
call-3|1|f: func [a b c] [a]|loop N [f 1 2 3]
call-local|1|f: func [a /local b] [b: a]|loop N [f 1]
call-refinement|1|f: func [a /r] [a]|loop N [f/r 1]
call-typed|1|f: func [a [integer!]] [a]|loop N [f 1]
call-typed-3|1|f: func [a [integer!] b [integer!] c [integer!]] [a]|loop N [f 1 2 3]
call-typed-ref|1|f: func [a [integer!] /r] [a]|loop N [f/r 1]
function-read|1|f: function [] [x: 1 loop N [x]]|f
function-set|1|f: function [] [loop N [x: 1]]|f
field-read|1|o: make object! [x: 1]|loop N [o/x]
field-write|1|o: make object! [x: 0]|loop N [o/x: 1]
field-read-inner|1|o: make object! [i: make object! [x: 1]]|loop N [o/i/x]
method-call|1|o: make object! [f: func [n] [n]]|loop N [o/f 1]
method-set-word|1|o: make object! [x: 0 f: func [n] [loop n [x: 1]]]|o/f N
field-read-local|1|f: func [p n] [loop n [p/x]]|f make object! [x: 1] N
field-write-local|1|f: func [p n] [loop n [p/x: 1]]|f make object! [x: 0] N
field-read-alike|1|mk: func [] [make object! [x: 1 y: 2]] b: reduce [mk mk mk mk] f: func [n /local p] [loop n / 4 [foreach p b [p/y]]]|f N
hash-count|1|h: make hash! [] repeat i 1000 [repend h [rejoin ["word" i] 0]] k: "word500"|loop N [p: find/skip h k 2 p/2: p/2 + 1]
fib|1|fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]]|loop N [fib 1]
fib-typed|1|fib: func [n [integer!]] [either n < 2 [n] [(fib n - 1) + fib n - 2]]|loop N [fib 1]
if|1||loop N [if true [1]]
either|1||loop N [either true [1] [2]]
either-compare|1|f: func [n] [loop N [either n < 2 [n] [n]]]|f 5
paren|1|x: 1|loop N [(x)]
loop-program|1|s: 0|repeat i N [s: s + ((i % 7) * 3)]
while-pass|1|i: 0|while [i < N] [i: i + 1]
walk-pass|1|b: append/dup copy [] 1 N s: 0 i: 1|while [i <= length? b] [s: s + pick b i i: i + 1]
calls-program|1|scale: func [x /by k] [either by [x * k] [x]] add3: func [a b c] [a + b + c] s: 0|repeat i N [s: s + add3 scale i % 10 scale/by i % 10 2 1]
map-select|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500"|loop N [select m k]
map-select-case|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "WORD500"|loop N [select m k]
map-find|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500"|loop N [find m k]
map-put|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500"|loop N [put m k 1]
map-path-get|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500"|loop N [m/:k]
map-path-set|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500"|loop N [m/:k: 1]
map-word-key|1|m: make map! 100 repeat i 1000 [m/(to word! rejoin ["w" i]): i] m/w500: 1|loop N [m/w500]
map-integer-key|1|m: make map! 100 repeat i 1000 [m/:i: i]|loop N [select m 500]
hash-find|1|h: make hash! [] repeat i 1000 [append h rejoin ["word" i]] k: "word500"|loop N [find h k]
hash-select|1|h: make hash! [] repeat i 1000 [append h rejoin ["word" i]] k: "word500"|loop N [select h k]
to-integer|1|s: "123" n: 0|loop N [n: to integer! s]
parse-round|1|s: append/dup copy "" "a" N|parse s [any [#"a"]]
parse-paren|1|s: append/dup copy "" "a" N x: 0|parse s [any [#"a" (x: x + 1)]]
parse-copy-to|1|s: append/dup copy "" "ab " N n: none|parse s [any [copy n to #" " skip]]
parse-copy-some|1|s: append/dup copy "" "12 " N d: charset "0123456789" n: none|parse s [any [[copy n some d] | skip]]
parse-words|1|s: append/dup copy "" "ab 12 " N w: charset "ab" d: charset "12" n: 0|parse s [any [[some w (n: n + 1)] | [copy t some d] | skip]]
parse-dialect|1|b: append/dup copy [] [go 1] N n: 0|parse b [any ['"'"'turn word! | '"'"'jump integer! integer! | '"'"'go set n integer!]]
sort-compare-call|691|d: copy [] repeat i 100 [append d i * 7919 % 1000] f: func [a b] [either a % 10 = (b % 10) [a < b] [a % 10 < (b % 10)]]|loop N [sort/compare copy d :f]
append-pass|1|b: make block! 16|repeat i N [append b i % 100]
foreach-pass|1|b: append/dup copy [] 1 N s: 0|foreach x b [s: s + x]
trees-check|1|check: func [t] [either none? first t [1] [1 + (check first t) + check second t]] t: reduce [reduce [none none] reduce [none none]]|loop N [check t]
trees-make|1|make-tree: func [d] [either d = 0 [reduce [none none]] [reduce [make-tree d - 1 make-tree d - 1]]]|loop N [make-tree 1]
trees-program|1|make-tree: func [d] [either d = 0 [reduce [none none]] [reduce [make-tree d - 1 make-tree d - 1]]] check: func [t] [either none? first t [1] [1 + (check first t) + check second t]] total: 0|loop N [total: total + check make-tree 1]
map-count|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500"|loop N [m/:k: 1 + any [m/:k 0]]
wordcount-pass|1|m: make map! 100 b0: copy [] repeat i 1000 [append b0 w: rejoin ["word" i] m/:w: i] b: copy [] loop N / 1000 [append b b0] n: 0|foreach w b [n: n + 1 m/:w: 1 + any [m/:w 0]]
map-count-call|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] k: "word500" count: func [c k] [put c k 1 + any [select c k 0]]|loop N [count m k]
parse-log-line|1|s: append/dup copy "" "info 12ms 200^/" N n: 0 t: 0 e: 0 m: make map! [] count: func [c k] [put c k 1 + any [select c k 0]]|parse s [any [copy l to #" " skip copy ms to "ms" 3 skip copy st to #"^/" skip (n: n + 1 count m l t: t + to integer! ms if (to integer! st) >= 500 [e: e + 1])]]
wordcount-line|1|m: make map! 100 repeat i 1000 [m/(rejoin ["word" i]): i] b: ["word1" "word500"] n: 0|loop N [foreach w b [n: n + 1 m/:w: 1 + any [m/:w 0]]]
split-words|1|t: "ab cd efgh ijklmn o"|loop N [split t #" "]
split-comma|1|t: "ab,cd,efgh,ijklmn,o"|loop N [split t ","]
rejoin-reduced|1|i: 7|loop N [rejoin ["line " i ": value=" i * 3 newline]]
char-compare|1|c: #"m" n: 0|loop N [if all [c >= #"a" c <= #"z"] [n: n + 1]]
foreach-text|1|t: append/dup copy "" "ab" N / 2 n: 0|foreach c t [if c = #"a" [n: n + 1]]
first-text|1|t: "abc"|loop N [first t]
replace-all|1|t: "a_b_c,d-e"|loop N [replace/all copy t "_" " "]'

count() {  # program -> total instructions
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kov" "$1" 2>&1 > /dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

echo "$cases" | while IFS='|' read -r name units setup body; do
    if [ $# -gt 0 ]; then
        wanted=no
        for c in "$@"; do [ "$c" = "$name" ] && wanted=yes; done
        [ $wanted = yes ] || continue
    fi
    for n in 2000 12000; do
        case $body in
            *N*) run=$(echo "$body" | sed "s/N/$n/") ; pre="$setup" ;;
            *) run="$body" ; pre=$(echo "$setup" | sed "s/N/$n/") ;;
        esac
        printf 'Kov [Title: "%s"]\n%s\n%s\n' "$name" "$pre" "$run" > "$work/$name.$n.kov"
    done
    a=$(count "$work/$name.2000.kov")
    b=$(count "$work/$name.12000.kov")
    awk -v n="$name" -v a="$a" -v b="$b" -v u="$units" 'BEGIN { printf "%-16s %8.0f\n", n, (b - a) / (10000 * u) }'
done
