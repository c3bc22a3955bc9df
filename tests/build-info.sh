#!/bin/sh
# system/build/git is an object when the build was configured in a git work
# tree and none in an exported tree:
#   build-info.sh <kov> <source tree> <c++ compiler>
# The built runtime is checked against what git says of its source tree;
# the record writer is run on an exported copy (no .git) and on a git tree
# made here, whose record is compiled and read back.
kov=$1
src=$2
cxx=$3
writer=$src/scripts/build-info.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

cat > "$work/git.kov" <<'KOV'
Kov []
g: system/build/git  hex: make bitset! "0123456789abcdef"
either object! = type? g [
	print mold reduce [type? g/branch type? g/ahead type? g/date type? g/commit length? form g/commit type? g/message]
	print parse form g/commit [40 hex]
][print mold g]
KOV
"$kov" "$work/git.kov" > "$work/out" 2>&1 || fail "the script failed: $(cat "$work/out")"
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$src" && pwd -P)" ]; then
    printf '[string! integer! date! issue! 40 string!]\ntrue\n' > "$work/expected"
else
    printf 'none\n' > "$work/expected"
fi
diff -u "$work/expected" "$work/out" || fail "system/build/git does not match the source tree"

# An exported tree: the files without the repository.
mkdir "$work/tree" "$work/tree/scripts"
cp "$writer" "$work/tree/scripts/"
cmake -DSOURCE_DIR="$work/tree" -DOUT="$work/exported.cpp" -P "$work/tree/scripts/build-info.cmake" ||
    fail "the writer failed on the exported tree"
sed -n '8,9p' "$work/exported.cpp" > "$work/flag"
printf '    false,\n    "",\n' | diff -u - "$work/flag" || fail "the exported tree has a git record"

# A git work tree made here: its commit and message are recorded.
git init -q "$work/tree" && git -C "$work/tree" add scripts &&
    git -C "$work/tree" -c user.name=t -c user.email=t@t commit -q -m 'A "quoted" message \ with é' ||
    fail "cannot make a git tree"
cmake -DSOURCE_DIR="$work/tree" -DOUT="$work/tree.cpp" -P "$work/tree/scripts/build-info.cmake" ||
    fail "the writer failed on the git tree"
cat > "$work/main.cpp" <<'CPP'
#include <cstdio>
#include "evaluator/build-info.h"
int main() {
    const kov::build_info::Record& r = kov::build_info::record;
    std::printf("%d|%s|%s|%lld|%s|%s|%d\n", int(r.git), r.branch, r.tag, (long long)r.ahead, r.commit,
                r.message, int(r.configured > 0 && r.commit_time > 0));
}
CPP
"$cxx" -std=c++20 -I "$src" -o "$work/record" "$work/main.cpp" "$work/tree.cpp" || fail "the record does not compile"
branch=$(git -C "$work/tree" rev-parse --abbrev-ref HEAD)
commit=$(git -C "$work/tree" rev-parse HEAD)
printf '1|%s||1|%s|A "quoted" message \\ with é|1\n' "$branch" "$commit" > "$work/expected"
"$work/record" | diff -u "$work/expected" - || fail "the record read back differs"
exit 0
