#!/usr/bin/env bash
# Runs the marlun binary on input no ordinary script brings and checks that it copes: huge files
# and lines, stray bytes, a console that is closed or at its end, files it cannot open, and
# memory running out.
#   host_cases.sh <case> <marlun> <work directory> <sanitized: 1 or 0> [runner...]
# A runner (an emulator such as Wine, with its arguments) runs a marlun built for another system.
# Exit code 0: passed; 1: failed; 77: skipped.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=$1
work=$3/$1
sanitized=$4
marlun=("${@:5}" "$2")

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

closing=$'\n--------------------------------\nScript finished. Press Enter to exit...'

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "skipped: $*"
    exit 77
}

# run <script> [standard input]: leaves the output in the files out and err, the exit code in code.
run() {
    "${marlun[@]}" "$1" <"${2:-/dev/null}" >out 2>err
    code=$?
}

# expect_file <exit code> <file>: compares the last run with the file's bytes.
expect_file() {
    [ "$code" -eq "$1" ] || fail "exit code $code, expected $1; standard error: $(head -c 300 err)"
    if ! cmp -s "$2" out; then
        echo "expected:" >&2
        od -c "$2" | head -n 20 >&2
        echo "got:" >&2
        od -c out | head -n 20 >&2
        fail "standard output differs"
    fi
}

# expect <exit code> <expected standard output>
expect() {
    printf '%s' "$2" >expected
    expect_file "$1" expected
}

# repeat <text> <count>: the text count times, without separators.
repeat() {
    yes "$1" | head -n "$2" | tr -d '\n'
}

# expect_peak_within <script> <percent>: runs it again and checks that its peak memory is at most
# that share of the script's size, where Python can tell it (no sanitizer, no runner).
expect_peak_within() {
    if [ "$sanitized" = 0 ] && [ ${#marlun[@]} -eq 1 ] && command -v python3 >/dev/null; then
        local peak
        peak=$(python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "${marlun[0]}" "$1") ||
            fail "the run for the peak memory failed"
        local size=$(($(wc -c <"$1") / 1024))
        [ "$peak" -le $(($2 * size / 100)) ] || fail "peak memory $peak KiB for a script of $size KiB"
        echo "peak memory $peak KiB for a script of $size KiB"
    fi
}

case_big_script() {
    # 100 MB of one statement: read, tokenized and run within the test's time limit, its peak
    # memory at most three times the script's size.
    local lines=7500000
    if [ "$sanitized" = 1 ]; then
        lines=750000
    fi
    { echo 'set x = 0'; yes 'set x = x + 1' | head -n "$lines"; echo 'print x'; } >big.mrl
    run big.mrl
    expect 0 "$lines"$'\n'"$closing"
    expect_peak_within big.mrl 300
    rm -f big.mrl out
}

case_flat_script() {
    # 16 MB of prints: the lines behind go as compiling passes them, so the tokens and the code
    # are never all held at once.
    local lines=2000000
    if [ "$sanitized" = 1 ]; then
        lines=200000
    fi
    { echo 'set x = 7'; yes 'print x' | head -n "$lines"; } >flat.mrl
    run flat.mrl
    { yes 7 | head -n "$lines"; printf '%s' "$closing"; } >expected
    expect_file 0 expected
    expect_peak_within flat.mrl 175
    rm -f flat.mrl expected out
}

case_generated_script() {
    # The long generated script of the benchmarks (250,000 statements of arithmetic over 50
    # names, small if blocks and pushes): what its Python twin prints, and at most three times its
    # size in memory.
    command -v python3 >/dev/null || skip "no python3 to write the script"
    python3 - "$here/../../bench/run" <<'EOF' || fail "the script could not be generated"
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("bench_run", sys.argv[1])
module = importlib.util.module_from_spec(importlib.util.spec_from_loader("bench_run", loader))
loader.exec_module(module)
texts = module.bigscript(250000)
for ext in (".mrl", ".py"):
    with open("generated" + ext, "w") as out:
        out.write("\n".join(texts[ext]) + "\n")
EOF
    { python3 generated.py && printf '%s' "$closing"; } >expected || fail "the Python twin failed"
    run generated.mrl
    expect_file 0 expected
    expect_peak_within generated.mrl 300
    rm -f generated.mrl generated.py expected out
}

case_long_lines() {
    # Single lines of 10 MB: a sum of 2.6 million terms, a quoted text, a number too long for a
    # double (a plain word then), a comment, and leading blanks.
    local size=$((10 * 1024 * 1024))
    {
        printf 'set sum = 0'
        repeat ' + 1' $((size / 4))
        printf '\nprint sum\nset text = "'
        repeat a "$size"
        printf '"\nlen n text\nprint n\nprint '
        repeat 7 "$size"
        printf '\n# '
        repeat x "$size"
        printf '\n'
        repeat ' ' "$size"
        printf 'print end\n'
    } >long.mrl
    run long.mrl
    {
        printf '%d\n%d\n' $((size / 4)) "$size"
        repeat 7 "$size"
        printf '\nend\n%s' "$closing"
    } >expected
    expect_file 0 expected
    rm -f long.mrl out expected
}

case_script_in_blocks() {
    # The script file is read block by block (64 KiB): lines that run across blocks, among them
    # a CR LF pair split between two blocks and a line longer than a block, and a last line
    # without a line feed run as from one whole text. Bytes 0 to 3 are a comment line, so the CR
    # of the 5041st 13-byte print line is byte 65535 and its LF byte 65536.
    {
        printf '#ab\n'
        seq 10000 16999 | sed 's/^/print /; s/$/\r/'
        printf 'set s = "'
        repeat a 200000
        printf '"\r\nlen n s\r\nprint n\nprint last'
    } >blocks.mrl
    [ "$(head -c 65537 blocks.mrl | tail -c 2 | od -An -c | tr -d ' ')" = '\r\n' ] ||
        fail "the CR LF pair is not where the case needs it"
    run blocks.mrl
    { seq 10000 16999; printf '200000\nlast\n%s' "$closing"; } >expected
    expect_file 0 expected
    rm -f blocks.mrl out expected
}

case_odd_bytes() {
    # NUL bytes, bytes that are no UTF-8 and carriage returns outside a CR LF pair are ordinary
    # token bytes; only CR LF ends a line like LF, in the script as on standard input.
    printf 'print a\000b\nset x = "\377\376 \300"\nlen n x\nprint n\nprint x\n' >bytes.mrl
    printf 'print c\rd\r\nprint "e\r"\nprint f\rprint g\n\000print hidden\n' >>bytes.mrl
    printf 'input l\nprint l\nlen n l\nprint n\ninput l\nprint l\ninput l\nprint l\n' >>bytes.mrl
    printf 'input l\nprint l\ninput l\nprint l\nprint last\r' >>bytes.mrl
    printf 'p\000q\r\nr\rs\n\377\300\n\r\r\nz\r' >bytes.in
    run bytes.mrl bytes.in
    printf 'a\000b\n4\n\377\376 \300\nc\rd\ne\r\nf\rprint\n' >expected_out
    printf 'p\000q\n3\nr\rs\n\377\300\n\r\nz\r\nlast\r\n%s' "$closing" >>expected_out
    expect_file 0 expected_out
}

case_closed_console() {
    # input reads empty lines whether standard input is closed, at its end or unreadable, and
    # the closing wait returns at once. With standard input closed the script file may be opened
    # as descriptor 0: input must still not read the script.
    printf 'input a\nlen n a\nprint n\ninput b\nprint b\nprint done\n' >console.mrl
    local want=$'0\n\ndone\n'"$closing"
    "${marlun[@]}" console.mrl <&- >out 2>err
    code=$?
    expect 0 "$want"
    run console.mrl /dev/null
    expect 0 "$want"
    run console.mrl .
    expect 0 "$want"

}

# expect_error <exit code> <message>: the last run's exit code and standard error.
expect_error() {
    [ "$code" -eq "$1" ] || fail "exit code $code, expected $1; standard error: $(head -c 300 err)"
    [ "$(cat err)" = "$2" ] && [ "$(wc -l <err)" -eq 1 ] ||
        fail "standard error holds: $(head -c 300 err), expected: $2"
}

case_write_errors() {
    # Output that cannot be written is reported with exit code 4, and a run whose reader has gone
    # stops instead of printing forever. What did arrive stays as it was written.
    printf 'print hello\n' >hello.mrl
    "${marlun[@]}" hello.mrl </dev/null >/dev/full 2>err
    code=$?
    expect_error 4 "marlun: write error: No space left on device"
    "${marlun[@]}" hello.mrl </dev/null >&- 2>err
    code=$?
    expect_error 4 "marlun: write error: Bad file descriptor"

    printf 'set i = 0\nwhile 1 == 1\nprint i\nset i = i + 1\nend\n' >endless.mrl
    timeout 20 "${marlun[@]}" endless.mrl </dev/null 2>err | head -c 100000 >out
    code=${PIPESTATUS[0]}
    expect_error 4 "marlun: write error: Broken pipe"
    seq 0 30000 | head -c 100000 >expected
    cmp -s expected out || fail "the pipe did not get the first lines"

    # A non-blocking pipe that fills up: every byte still arrives, in order.
    command -v python3 >/dev/null || skip "python3 is needed for a non-blocking pipe"
    printf 'set i = 0\nwhile i < 100000\nprint i\nset i = i + 1\nend\n' >count.mrl
    python3 - "${marlun[@]}" count.mrl >out 2>err <<'PY'
import fcntl, os, subprocess, sys, time
read_end, write_end = os.pipe()
fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=write_end)
os.close(write_end)
time.sleep(0.2)  # let the pipe fill before anything is read
with os.fdopen(read_end, "rb") as pipe:
    sys.stdout.buffer.write(pipe.read())
sys.exit(child.wait())
PY
    code=$?
    { seq 0 99999; printf '%s' "$closing"; } >expected
    expect_file 0 expected
}

# run_until_signal <signal> <script> [standard input command]: starts the script with the signal's
# default action, sends the signal once the script has printed its first line, and leaves the
# exit code in code.
run_until_signal() {
    local signal=$1 script=$2
    env --default-signal="$signal" "${marlun[@]}" "$script" <"${3:-/dev/null}" >out 2>err &
    local pid=$! tries=0
    while [ ! -s out ] && [ $tries -lt 100 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    sleep 0.2
    kill -s "$signal" $pid
    local started=$SECONDS
    wait $pid
    code=$?
    [ $((SECONDS - started)) -le 5 ] || fail "$script went on for seconds after SIG$signal"
}

case_signals() {
    # An interrupted run writes out everything it printed, then ends as the signal ends it.
    # Windows has no such signals: Ctrl+C comes as a console event, which needs a console.
    [ ${#marlun[@]} -eq 1 ] || skip "signals, under a runner"
    local lines
    lines=$(seq 1 100 | sed 's/^/print line/')
    printf '%s\nwhile 1 == 1\nend\n' "$lines" >computing.mrl
    printf '%s\ndef f\ncall f\nend\ncall f\n' "$lines" >recursing.mrl
    printf '%s\nwait 100\nprint late\n' "$lines" >waiting.mrl
    printf '%s\ninput x\nprint x\n' "$lines" >reading.mrl
    mkfifo console
    local signal script
    for signal in INT TERM; do
        for script in computing recursing waiting reading; do
            if [ $script = reading ]; then
                # Standard input stays open and silent while the script waits for a line.
                sleep 30 >console &
                run_until_signal $signal $script.mrl console
                kill %sleep 2>/dev/null
            else
                run_until_signal $signal $script.mrl
            fi
            local want=130
            [ $signal = TERM ] && want=143
            [ "$code" -eq $want ] || fail "$script, SIG$signal: exit code $code, expected $want"
            printf '%s\n' "$lines" | sed 's/^print //' | cmp -s - out ||
                fail "$script, SIG$signal: the printed lines did not all arrive"
            [ ! -s err ] || fail "$script, SIG$signal: standard error holds $(head -c 300 err)"
        done
    done
}

case_small_stack() {
    # Nothing large lives on the machine stack: a small one runs a script.
    [ "$sanitized" = 1 ] && skip "the sanitizers need a larger stack"
    printf 'print hello\n' >hello.mrl
    (ulimit -s 64 && exec "${marlun[@]}" hello.mrl) </dev/null >out 2>err
    code=$?
    expect 0 $'hello\n'"$closing"
}

case_unopenable_paths() {
    # A path that names no readable file: the open-failure text naming it unchanged, exit code 1.
    printf 'print hi\n' >plain.mrl
    local path
    for path in "" "plain.mrl/" "no such dir/x.mrl"; do
        run "$path"
        expect 1 "Error: Could not open file $path"$'\n'"Press Enter to exit..."
    done
    printf 'print secret\n' >unreadable.mrl
    chmod 000 unreadable.mrl
    local as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        # Root reads every file; run as an unprivileged user where the system allows it. Wine
        # serves only the user who owns its prefix, so under a runner that user cannot change.
        command -v setpriv >/dev/null || skip "running as root without setpriv"
        [ ${#marlun[@]} -eq 1 ] || skip "an unreadable file, as root under a runner"
        chmod 755 "$work"
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    "${as_user[@]}" "${marlun[@]}" unreadable.mrl </dev/null >out 2>err
    code=$?
    expect 1 "Error: Could not open file unreadable.mrl"$'\n'"Press Enter to exit..."
}

# run_limited <script>: runs it with its address space limited to 2 GiB.
run_limited() {
    (
        ulimit -v $((2 * 1024 * 1024)) || exit 99
        exec "${marlun[@]}" "$1"
    ) </dev/null >out 2>err
    code=$?
}

case_out_of_memory() {
    # Memory that runs out ends the run with one line on standard error and exit code 3, never a
    # signal. The sanitizers' runtimes need more address space than any limit leaves them.
    [ "$sanitized" = 1 ] && skip "the sanitizers cannot run under a limited address space"
    printf 'set s = "ab"\nwhile 1 == 1\nset s = s + s\nend\n' >doubling.mrl
    printf 'set s = ab * 2147483647\n' >repetition.mrl
    printf 'list L\nwhile 1 == 1\npush L 1\nend\n' >growing_list.mrl
    local script
    for script in doubling repetition growing_list; do
        run_limited $script.mrl
        [ "$code" -eq 3 ] || fail "$script: exit code $code; standard error: $(head -c 300 err)"
        [ "$(cat err)" = "marlun: out of memory" ] && [ "$(wc -l <err)" -eq 1 ] ||
            fail "$script: standard error holds: $(head -c 300 err)"
        [ ! -s out ] || fail "$script: standard output holds: $(head -c 300 out)"
    done
}

case_runaway_recursion() {
    # A recursion without an end stops once its calls' stack passes 1 GiB: promptly, with one
    # line on standard error and exit code 6, what it printed before written out; well before
    # the machine's memory is gone.
    local script
    printf 'print before\ndef f\ncall f\nend\ncall f\nprint never\n' >bare.mrl
    printf 'print before\ndef f n\nset m = n + 1\nset r = call f m\nreturn r\nend\nset x = call f 0\n' \
        >counting.mrl
    local cpu TIMEFORMAT='%U %S'
    for script in bare counting; do
        # Processor time, which the load of a shared machine does not stretch as it does the
        # clock's.
        { time run $script.mrl; } 2>cpu_time
        cpu=$(cat cpu_time)
        expect_error 6 "marlun: calls nested too deeply: their stack passed 1 GiB (a function that calls itself without end?)"
        expect 6 $'before\n'
        if [ "$sanitized" = 0 ] && [ ${#marlun[@]} -eq 1 ]; then
            awk -v t="$cpu" 'BEGIN { split(t, s, " "); exit !(s[1] + s[2] <= 10) }' ||
                fail "$script took $cpu s of processor time (user, system)"
        fi
    done
    # A million calls deep, each with twenty names of its own, still runs (a tenth of it under
    # the sanitizers, which make each call several times larger).
    local depth=1000000
    [ "$sanitized" = 1 ] && depth=100000
    {
        printf 'def f n\nif n > 0\n'
        seq 1 20 | sed 's/.*/set v& = n + &/'
        printf 'set m = n - 1\ncall f m\nend\nend\ncall f %d\nprint done\n' $depth
    } >deep.mrl
    run deep.mrl
    expect 0 $'done\n'"$closing"
}

case_out_of_memory_outside_the_run() {
    # Reading an endless script and reading an endless input line run out of memory in order too,
    # and what was printed before stays.
    [ "$sanitized" = 1 ] && skip "the sanitizers cannot run under a limited address space"
    # Wine itself needs nearly 2 GiB of address space to start.
    local script_limit=1000000 input_limit=500000
    if [ ${#marlun[@]} -gt 1 ]; then
        script_limit=$((2 * 1024 * 1024))
        input_limit=$script_limit
    fi
    (ulimit -v $script_limit && exec "${marlun[@]}" /dev/zero) </dev/null >out 2>err
    code=$?
    expect_error 3 "marlun: out of memory"
    printf 'print before\ninput a\nlen n a\nprint n\n' >endless_line.mrl
    (ulimit -v $input_limit && exec "${marlun[@]}" endless_line.mrl) </dev/zero >out 2>err
    code=$?
    expect_error 3 "marlun: out of memory"
    expect 3 $'before\n'
}

case_out_of_memory_keeps_output() {
    # What the script printed before memory ran out still reaches standard output.
    [ "$sanitized" = 1 ] && skip "the sanitizers cannot run under a limited address space"
    printf 'print before\nset s = "ab"\nwhile 1 == 1\nset s = s + s\nend\n' >doubling.mrl
    run_limited doubling.mrl
    expect 3 $'before\n'
}

case_memory_limited_group() {
    # In a control group whose memory is limited, a script that grows without end stops with the
    # out-of-memory message and exit code 3, not killed by the kernel. The test makes the group
    # inside its own (version 1 memory controller, or version 2), which needs root.
    [ "$sanitized" = 1 ] && skip "the sanitizers keep no memory limit"
    [ ${#marlun[@]} -eq 1 ] || skip "a control group, under a runner"
    [ "$(id -u)" -eq 0 ] || skip "making a control group needs root"
    local own limit_file
    own=$(sed -n 's/^[0-9]*:memory:\(.*\)$/\1/p' /proc/self/cgroup)
    if [ -n "$own" ] && [ -w "/sys/fs/cgroup/memory$own" ]; then
        group=/sys/fs/cgroup/memory$own/marlun-test-$$
        limit_file=memory.limit_in_bytes
    else
        own=$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)
        [ -n "$own" ] && grep -qw memory "/sys/fs/cgroup$own/cgroup.subtree_control" 2>/dev/null ||
            skip "no writable memory control group"
        group=/sys/fs/cgroup$own/marlun-test-$$
        limit_file=memory.max
    fi
    mkdir "$group" 2>/dev/null || skip "this machine does not let a test make a control group"
    # group is global: the trap runs after this function has returned.
    trap 'rmdir "$group" 2>/dev/null' EXIT
    echo $((256 * 1024 * 1024)) >"$group/$limit_file" || skip "the group's limit cannot be set"
    # Without swap accounting, swap would take what the group cannot hold.
    [ -e "$group/memory.memsw.limit_in_bytes" ] &&
        echo $((256 * 1024 * 1024)) >"$group/memory.memsw.limit_in_bytes" 2>/dev/null
    [ -e "$group/memory.swap.max" ] && echo 0 >"$group/memory.swap.max"
    printf 'print before\ndict d\nset i = 0\nwhile 1 == 1\nset k = i * 1000000007\ndict_set d k i\nset i = i + 1\nend\n' >grow.mrl
    (echo $BASHPID >"$group/cgroup.procs" && exec timeout 120 "${marlun[@]}" grow.mrl) </dev/null >out 2>err
    code=$?
    expect_error 3 "marlun: out of memory"
    expect 3 $'before\n'
}

declare -F "case_$name" >/dev/null || fail "no case named $name"
"case_$name"
echo "passed: $name"
