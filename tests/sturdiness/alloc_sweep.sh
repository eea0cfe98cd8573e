#!/usr/bin/env bash
# Fails the allocations of a run one at a time: for every N (or every STRIDE-th), a run of
# alloc_sweep.mrl by the marlun_fail_alloc build whose N-th allocation fails must either finish
# with the whole output or end with the out-of-memory message and exit code 3, having written a
# beginning of the output; never a signal, a hang, another exit code or a sanitizer report.
#   alloc_sweep.sh <marlun_fail_alloc> <work directory> [STRIDE]
set -uo pipefail
binary=$(realpath "$1")
work=$2
stride=${3:-1}
here="$(cd "$(dirname "$0")" && pwd)"
script=$here/alloc_sweep.mrl
input=$here/alloc_sweep.in
mkdir -p "$work"
cd "$work" || exit 1

MARLUN_COUNT_ALLOC=1 "$binary" "$script" <"$input" >expected 2>count
code=$?
[ "$code" -eq 0 ] || { echo "FAIL: the run without failures ended with $code"; exit 1; }
total=$(sed -n 's/^allocations: //p' count)
[ -n "$total" ] || { echo "FAIL: no allocation count"; exit 1; }
expected_size=$(stat -c %s expected)

failures=0
completed=0
out_of_memory=0
for ((n = 1; n <= total + 1; n += stride)); do
    MARLUN_FAIL_ALLOC=$n timeout 20 "$binary" "$script" <"$input" >out 2>err
    code=$?
    if [ "$code" -eq 0 ] && cmp -s out expected && [ ! -s err ]; then
        completed=$((completed + 1))
        continue
    fi
    if [ "$code" -eq 3 ] && [ "$(cat err)" = "marlun: out of memory" ] &&
        cmp -s out <(head -c "$(stat -c %s out)" expected); then
        out_of_memory=$((out_of_memory + 1))
        continue
    fi
    failures=$((failures + 1))
    echo "FAIL: allocation $n: exit code $code, $(stat -c %s out) of $expected_size bytes;" \
        "standard error: $(head -c 400 err)"
    [ $failures -ge 10 ] && break
done
echo "allocations: $total; runs: $((completed + out_of_memory + failures)) (every ${stride}th);" \
    "completed: $completed; out of memory: $out_of_memory; failed: $failures"
[ $failures -eq 0 ]
