# Sourced by the test runners: compares a run's outputs with the expected
# files beside the test. `compare_outputs <base> <work> <status>`: base.out
# against work/out (work/out must be empty when base.out is absent),
# base.err against the first lines of work/err (empty when absent), and the
# exit status against base.status (0 when absent). Each difference is
# printed; `failed` is set when there is one. A test whose output holds
# what differs from run to run (times, the memory's figures, the host)
# keeps a sed script beside it, base.sed, which work/out goes through
# before the comparison.
compare_outputs() {
    base=$1
    work=$2
    status=$3
    if [ -f "$base.sed" ]; then
        LC_ALL=C sed -E -f "$base.sed" "$work/out" > "$work/out-filtered" && mv "$work/out-filtered" "$work/out"
    fi
    if [ -f "$base.out" ]; then
        diff -u "$base.out" "$work/out" > "$work/diff" || { echo "stdout differs:"; cat "$work/diff"; failed=1; }
    elif [ -s "$work/out" ]; then
        echo "unexpected stdout:"; cat "$work/out"; failed=1
    fi
    if [ -f "$base.err" ]; then
        head -n "$(wc -l < "$base.err")" "$work/err" > "$work/err-head"
        diff -u "$base.err" "$work/err-head" > "$work/diff" || { echo "stderr differs:"; cat "$work/diff"; failed=1; }
    elif [ -s "$work/err" ]; then
        echo "unexpected stderr:"; cat "$work/err"; failed=1
    fi
    expected_status=0
    [ -f "$base.status" ] && expected_status=$(cat "$base.status")
    if [ "$status" != "$expected_status" ]; then
        echo "exit status $status, expected $expected_status"
        failed=1
    fi
}
