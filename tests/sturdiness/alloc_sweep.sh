#!/usr/bin/env bash
# Fails the allocations of a run one at a time: for every N (or every STRIDE-th), a run by a
# build whose N-th allocation fails must either finish with the whole output or end with the
# tool's out-of-memory message and exit code 3, having written a beginning of the output; never a
# signal, a hang, another exit code or a sanitizer report. By default the interpreter runs
# alloc_sweep.mrl; another tool is named with its standard input and arguments.
#   alloc_sweep.sh <binary> <work directory> [STRIDE [NAME INPUT ARGUMENT...]]
set -uo pipefail
binary=$(realpath "$1")
work=$2
stride=${3:-1}
here="$(cd "$(dirname "$0")" && pwd)"
name=${4:-marlun}
input=${5:-$here/alloc_sweep.in}
if [ $# -ge 5 ]; then
    arguments=("${@:6}")
else
    arguments=("$here/alloc_sweep.mrl")
fi
mkdir -p "$work"
cd "$work" || exit 1

MARLUN_COUNT_ALLOC=1 "$binary" "${arguments[@]}" <"$input" >expected 2>count
expected_code=$?
[ "$expected_code" -le 1 ] || { echo "FAIL: the run without failures ended with $expected_code"; exit 1; }
total=$(sed -n 's/^allocations: //p' count)
sed '/^allocations: /d' count >expected_err
[ -n "$total" ] || { echo "FAIL: no allocation count"; exit 1; }
expected_size=$(stat -c %s expected)

failures=0
completed=0
out_of_memory=0
for ((n = 1; n <= total + 1; n += stride)); do
    MARLUN_FAIL_ALLOC=$n timeout 20 "$binary" "${arguments[@]}" <"$input" >out 2>err
    code=$?
    if [ "$code" -eq "$expected_code" ] && cmp -s out expected && cmp -s err expected_err; then
        completed=$((completed + 1))
        continue
    fi
    # The interpreter writes nothing else on standard error; the formatter's notes may come first.
    if [ "$code" -eq 3 ] && { [ "$(cat err)" = "$name: out of memory" ] ||
        { [ "$name" != marlun ] && [ "$(tail -n 1 err)" = "$name: out of memory" ]; }; } &&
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
