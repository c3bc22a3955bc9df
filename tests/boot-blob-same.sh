#!/bin/sh
# The boot blob: two runs of the host tool on the same modules give the same
# bytes as the build's own, which start with the Kovbin magic, version 1 and
# flags 7; a module that does not load stops the tool with its file and line.
# Usage: boot-blob-same.sh KOV-BOOTGEN BUILT-BLOB MODULE.kov...
set -u
tool=$1 built=$2
shift 2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$tool" "$dir/a.cpp" "$dir/a.kovbin" "$@" || fail "first run"
"$tool" "$dir/b.cpp" "$dir/b.kovbin" "$@" || fail "second run"
cmp -s "$dir/a.kovbin" "$dir/b.kovbin" || fail "two runs give different blobs"
cmp -s "$dir/a.cpp" "$dir/b.cpp" || fail "two runs give different sources"
cmp -s "$dir/a.kovbin" "$built" || fail "the build's blob differs"
prefix=$(od -An -tx1 -N8 "$built" | tr -d ' \n')
[ "$prefix" = "4b4f5642494e0107" ] || fail "prefix $prefix"
[ ! -e "$dir/a.kovbin.tmp" ] || fail "a temporary file was left"

printf 'Kov []\nx: 1\ny: [2\n' > "$dir/01-broken.kov"
"$tool" "$dir/c.cpp" "$dir/c.kovbin" "$dir/01-broken.kov" 2> "$dir/err" && fail "a syntax error was accepted"
grep -q "01-broken.kov" "$dir/err" || fail "the error names no file: $(cat "$dir/err")"
grep -q "line [0-9]" "$dir/err" || fail "the error names no line: $(cat "$dir/err")"
[ ! -e "$dir/c.kovbin" ] || fail "a blob was written for a broken module"

printf 'x: 1\n' > "$dir/01-headless.kov"
"$tool" "$dir/d.cpp" "$dir/d.kovbin" "$dir/01-headless.kov" 2> "$dir/err" && fail "a module without header was accepted"
grep -q "01-headless.kov" "$dir/err" || fail "the error names no file"
exit 0
