#!/usr/bin/env bash
# marlun's options before the script: --help, --version, --no-pause (and MARLUN_NO_PAUSE), --;
# and the closing wait, which happens only where someone can see the prompt.
#   options.sh <marlun> <work directory> <version> [runner...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
marlun=("${@:4}" "$1")
work=$2
version=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
closing=$'\n--------------------------------\nScript finished. Press Enter to exit...'
printf 'print hello\n' >hello.mrl
printf 'print dashes\n' >--help
printf 'print one\n' >-x

# case: expected exit code | expected standard output | environment | arguments...
check() {
    local name=$1 want_code=$2 want_out=$3 env=$4
    shift 4
    env $env "${marlun[@]}" "$@" </dev/null >out 2>err
    local code=$?
    [ "$code" = "$want_code" ] || fail "$name: exit code $code, expected $want_code"
    [ "$(cat out; echo .)" = "$want_out." ] || fail "$name: standard output: $(head -c 400 out)"
    [ ! -s err ] || fail "$name: standard error: $(head -c 200 err)"
}
check version 0 "marlun $version"$'\n' "" --version
check no-pause 0 $'hello\n' "" --no-pause hello.mrl
check no-pause-by-environment 0 $'hello\n' "MARLUN_NO_PAUSE=1" hello.mrl
check environment-0-pauses 0 $'hello\n'"$closing" "MARLUN_NO_PAUSE=0" hello.mrl
check environment-empty-pauses 0 $'hello\n'"$closing" "MARLUN_NO_PAUSE=" hello.mrl
check file-named-like-an-option 0 $'dashes\n'"$closing" "" ./--help
check after-double-dash 0 $'dashes\n'"$closing" "" -- --help
check other-dash-words-are-paths 0 $'one\n'"$closing" "" -x
check options-after-the-script-are-ignored 0 $'hello\n'"$closing" "" hello.mrl --no-pause --help
check no-pause-missing-file 1 $'Error: Could not open file nosuch.mrl\n' "" --no-pause nosuch.mrl
check no-pause-no-script 1 $'Usage: marlun [script.mrl]\n' "" --no-pause

"${marlun[@]}" --help </dev/null >out 2>err
[ $? = 0 ] && grep -q -- "--no-pause" out && grep -q "MARLUN_NO_PAUSE" out && grep -q "^Exit codes" out ||
    fail "help: $(head -c 400 out)"

# The closing wait, with standard input a terminal: none when the output goes to a file, and a
# wait for Enter when the output is the terminal too. Needs a pseudo-terminal (python3's pty).
if [ ${#marlun[@]} -eq 1 ] && command -v python3 >/dev/null; then
    python3 - "${marlun[0]}" <<'PY' || fail "the closing wait at a terminal"
import os, pty, subprocess, sys, time
marlun = sys.argv[1]
master, slave = pty.openpty()
with open("out", "wb") as out:
    p = subprocess.Popen([marlun, "hello.mrl"], stdin=slave, stdout=out)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        sys.exit("waited for Enter although the prompt went to a file")
assert open("out", "rb").read().endswith(b"Press Enter to exit..."), "closing texts missing"
p = subprocess.Popen([marlun, "hello.mrl"], stdin=slave, stdout=slave)
seen = b""
while not seen.endswith(b"Press Enter to exit..."):
    seen += os.read(master, 1024)
time.sleep(0.3)
assert p.poll() is None, "did not wait for Enter at a terminal"
os.write(master, b"\n")
assert p.wait(timeout=10) == 0
PY
else
    echo "the closing wait at a terminal: not tried (needs python3, and no runner)"
fi
[ $failures -eq 0 ] && echo passed
exit $((failures != 0))
