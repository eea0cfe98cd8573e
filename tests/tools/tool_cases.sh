#!/usr/bin/env bash
# What every tool promises beside the interpreter: a failed write is reported, an unreadable
# input names its reason, no abort; and each tool's own promises about hostile input.
#   tool_cases.sh <case> <work directory> <sanitized: 1 or 0> <marlun-check> <marlun-fmt>
#                 <marlun-repl> <marlun-lsp> [<marlun-dap>]
# A tool that was not built is given as "-"; cases that need it skip.
# Exit code 0: passed; 1: failed; 77: skipped.
set -uo pipefail

name=$1
work=$2/$1
sanitized=$3
check=$4
fmt=$5
repl=$6
lsp=$7
dap=${8:--}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "skipped: $*"
    exit 77
}

need() {
    local tool
    for tool in "$@"; do
        [ "$tool" != - ] || skip "a tool this case needs was not built"
    done
}

# expect_error <exit code> <standard error>: the last run's exit code and its one line of errors.
expect_error() {
    [ "$code" -eq "$1" ] || fail "$what: exit code $code, expected $1; standard error: $(head -c 300 err)"
    [ "$(cat err)" = "$2" ] || fail "$what: standard error holds: $(head -c 300 err); expected: $2"
}

# lsp_frames <json>...: each message framed as a client frames it.
lsp_frames() {
    local body
    for body in "$@"; do
        printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body"
    done
}

initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'

case_write_errors() {
    # Output that cannot be written: "TOOL: write error: REASON" and exit code 4, for every tool
    # and every kind of output (findings, JSON, --list, --explain, formatted text, the prompt's
    # answers, protocol messages).
    printf 'var x 3\nprint x\n' >script.mrl
    local runs=()
    [ "$check" != - ] && runs+=("marlun-check|$check script.mrl" "marlun-check|$check --list"
        "marlun-check|$check --explain M010" "marlun-check|$check --format=json script.mrl")
    [ "$fmt" != - ] && runs+=("marlun-fmt|$fmt script.mrl")
    [ "$repl" != - ] && runs+=("marlun-repl|$repl script.mrl")
    [ "$lsp" != - ] && runs+=("marlun-lsp|$lsp")
    [ "$dap" != - ] && runs+=("marlun-dap|$dap")
    lsp_frames "$initialize" '{"seq":1,"type":"request","command":"initialize","arguments":{}}' >lsp.in
    local run tool command target reason
    for run in "${runs[@]}"; do
        tool=${run%%|*}
        command=${run#*|}
        for target in full closed; do
            what="$command >$target"
            if [ $target = full ]; then
                $command <lsp.in >/dev/full 2>err
                code=$?
                reason="No space left on device"
            else
                $command <lsp.in >&- 2>err
                code=$?
                reason="Bad file descriptor"
            fi
            expect_error 4 "$tool: write error: $reason"
        done
    done
}

case_unreadable_input() {
    # A folder, a missing file: the reason is named, exit code 2, never an abort.
    need "$check" "$fmt" "$repl"
    mkdir folder
    what="marlun-check folder"
    "$check" folder >out 2>err
    code=$?
    expect_error 2 "marlun-check: cannot read folder: Is a directory"
    what="marlun-check missing.mrl"
    "$check" missing.mrl >out 2>err
    code=$?
    expect_error 2 "marlun-check: cannot read missing.mrl: No such file or directory"
    what="marlun-fmt folder"
    "$fmt" folder >out 2>err
    code=$?
    expect_error 2 "marlun-fmt: cannot read folder: Is a directory"
    what="marlun-repl folder"
    "$repl" folder </dev/null >out 2>err
    code=$?
    expect_error 2 "marlun-repl: cannot read folder: Is a directory"
    what="marlun-repl :load folder"
    printf ':load folder\nprint after\n' | "$repl" >out 2>err
    code=$?
    expect_error 0 "marlun-repl: cannot read folder: Is a directory"
    [ "$(cat out)" = after ] || fail "the session did not go on after :load folder"
}

case_check_codes() {
    # A code that names nothing is an error, not a check turned off in silence.
    need "$check"
    printf 'var x 3\nprint y # marlun-check: ignore M06O\n' >script.mrl
    printf 'print x\n' >clean.mrl
    local row args message
    while IFS='|' read -r args message; do
        what="marlun-check $args"
        # shellcheck disable=SC2086
        "$check" $args >out 2>err
        code=$?
        expect_error 2 "$message"
        [ ! -s out ] || fail "$what: standard output holds $(head -c 300 out)"
    done <<'ROWS'
--select=ZZZ clean.mrl|marlun-check: --select: unknown code ZZZ (see --list)
--ignore=M6O clean.mrl|marlun-check: --ignore: unknown code M6O (did you mean M060?) (see --list)
--select=M01,m01x clean.mrl|marlun-check: --select: unknown code M01X (did you mean M010?) (see --list)
--explain M9999|marlun-check: --explain: unknown code M9999 (see --list)
--explain m01o|marlun-check: --explain: unknown code M01O (did you mean M010?) (see --list)
ROWS
    # An ignore comment that names no code: the findings, and exit code 2.
    what="an unknown code in an ignore comment"
    "$check" script.mrl >out 2>err
    code=$?
    expect_error 2 "script.mrl:2: unknown code M06O (did you mean M060?) in an ignore comment (see --list)"
    grep -q M010 out || fail "$what: the findings are missing: $(cat out)"
    # Prefixes and whole codes are taken.
    "$check" --select=M01 --ignore=M060 script.mrl >out 2>err
    code=$?
    [ "$code" -eq 2 ] && grep -q 'M010' out || fail "--select=M01: exit code $code, $(cat out err)"
}

case_check_messages() {
    # Messages cut long words and show bytes a terminal cannot as \xNN; a JSON replacement gives
    # back every byte (base64 where it is no UTF-8).
    need "$check"
    {
        printf 'var z \001\377'
        head -c 5000000 /dev/zero | tr '\0' a
        printf '\n'
    } >hostile.mrl
    "$check" hostile.mrl >out 2>err
    code=$?
    [ "$code" -eq 1 ] || fail "exit code $code; $(head -c 300 err)"
    [ "$(wc -c <out)" -lt 400 ] || fail "a message of $(wc -c <out) bytes"
    grep -q 'z = \\x01\\xffaaaa' out || fail "bytes not escaped: $(head -c 300 out)"
    LC_ALL=C grep -q $'[\001\377]' out && fail "raw bytes in the message"
    command -v python3 >/dev/null || skip "python3 reads the JSON"
    printf 'var z \377\376\n' >bytes.mrl
    "$check" --format=json bytes.mrl >out 2>err
    python3 - out bytes.mrl <<'PY' || fail "the JSON replacement does not give back the bytes"
import base64, json, sys
finding = json.load(open(sys.argv[1]))[0]
line = open(sys.argv[2], "rb").read().split(b"\n")[0]
new = base64.b64decode(finding["replacementBase64"])
fixed = line[: finding["column"] - 1] + new + line[finding["endColumn"] - 1 :]
assert finding["replacement"] is None and fixed == b"var z = \xff\xfe", fixed
PY
}

case_fmt_in_place() {
    # -i leaves alone what it cannot replace faithfully, keeps mode bits and hard links, and
    # never leaves a temporary file, a file-size limit included.
    need "$fmt"
    local messy=$'if 1 == 1\nprint   x\nend\n' tidy=$'if 1 == 1\n    print x\nend\n'
    printf '%s' "$messy" >readonly.mrl
    chmod 444 readonly.mrl
    mkfifo fifo.mrl
    local file
    for file in readonly.mrl fifo.mrl; do
        what="marlun-fmt -i $file"
        timeout 10 "$fmt" -i $file >out 2>err
        code=$?
        [ "$code" -eq 2 ] && grep -q "will not rewrite $file" err || fail "$what: exit code $code; $(cat err)"
    done
    [ "$(cat readonly.mrl)" = "${messy%$'\n'}" ] || fail "the read-only file was changed"
    [ -p fifo.mrl ] || fail "the FIFO was replaced"

    printf '%s' "$messy" >setid.mrl
    chmod 4755 setid.mrl
    ln setid.mrl other-name.mrl
    "$fmt" -i setid.mrl 2>err || fail "marlun-fmt -i setid.mrl: $(cat err)"
    [ "$(stat -c %a setid.mrl)" = 4755 ] || fail "mode $(stat -c %a setid.mrl), expected 4755"
    [ "$(cat other-name.mrl)" = "${tidy%$'\n'}" ] || fail "the other hard link was not rewritten"
    [ "$(stat -c %i setid.mrl)" = "$(stat -c %i other-name.mrl)" ] || fail "the hard link was broken"

    printf '%s' "$messy" >single.mrl
    chmod 2750 single.mrl
    "$fmt" -i single.mrl 2>err || fail "marlun-fmt -i single.mrl: $(cat err)"
    [ "$(stat -c %a single.mrl)" = 2750 ] || fail "mode $(stat -c %a single.mrl), expected 2750"

    # Past a file-size limit: a message, the file as it was, no temporary file.
    { printf 'if 1 == 1\n'; yes 'print     x' | head -n 2000; printf 'end\n'; } >big.mrl
    cp big.mrl big.orig
    (ulimit -f 20 && exec "$fmt" -i big.mrl) 2>err
    code=$?
    [ "$code" -eq 2 ] || fail "under a file-size limit: exit code $code; $(cat err)"
    cmp -s big.mrl big.orig || fail "the file changed under a file-size limit"
    ln big.mrl big-link.mrl
    (ulimit -f 20 && exec "$fmt" -i big.mrl) 2>err
    code=$?
    [ "$code" -eq 2 ] || fail "through a link under a file-size limit: exit code $code; $(cat err)"
    cmp -s big.mrl big.orig || fail "the linked file changed under a file-size limit"
    [ -z "$(ls -A | grep marlun-fmt)" ] || fail "temporary files left: $(ls -A | grep marlun-fmt)"

    if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
        # Another user's file in a folder anyone may write: left alone, owner unchanged.
        mkdir shared && chmod 1777 shared
        printf '%s' "$messy" >shared/theirs.mrl
        chmod 666 shared/theirs.mrl
        setpriv --reuid=65534 --regid=65534 --clear-groups "$fmt" -i shared/theirs.mrl 2>err
        code=$?
        [ "$code" -eq 2 ] && grep -q 'belongs to another user' err ||
            fail "another user's file: exit code $code; $(cat err)"
        [ "$(stat -c %u shared/theirs.mrl)" = 0 ] || fail "the owner changed"
    fi
}

case_repl_nesting() {
    # Piped input nested a hundred thousand deep is read in time linear in its depth.
    need "$repl"
    local depth=100000
    [ "$sanitized" = 1 ] && depth=20000
    { yes 'if 1 == 1' | head -n $depth; echo 'print deep'; yes end | head -n $depth; } >deep.in
    local started=$SECONDS
    timeout 60 "$repl" <deep.in >out 2>err
    code=$?
    [ "$code" -eq 0 ] && [ "$(cat out)" = deep ] || fail "exit code $code; $(head -c 300 err)"
    [ $((SECONDS - started)) -le 20 ] || fail "$((SECONDS - started)) s for a depth of $depth"
}

case_lsp_framing() {
    # Headers that end lines with bare line feeds; positions that are no whole number from 0 are
    # invalid params, in the server's own words.
    need "$lsp"
    command -v python3 >/dev/null || skip "python3 reads the answers"
    local open='{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.mrl","languageId":"marlun","version":1,"text":"var x = 1\nprint x\n"}}}'
    local hover='{"jsonrpc":"2.0","id":%s,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///a.mrl"},"position":{"line":%s,"character":0}}}'
    {
        lsp_frames "$initialize" '{"jsonrpc":"2.0","method":"initialized","params":{}}' "$open"
        # Bare line feeds, and a mix, then the ordinary framing.
        local body
        body=$(printf "$hover" 2 0)
        printf 'Content-Length: %d\n\n%s' "${#body}" "$body"
        body=$(printf "$hover" 3 0)
        printf 'Content-Type: application/vscode-jsonrpc\nContent-Length: %d\r\n\n%s' "${#body}" "$body"
        lsp_frames "$(printf "$hover" 4 -1)" "$(printf "$hover" 5 0.5)" "$(printf "$hover" 6 1)"
        lsp_frames '{"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{}}'
        lsp_frames '{"jsonrpc":"2.0","id":8,"method":"shutdown"}' '{"jsonrpc":"2.0","method":"exit"}'
    } >session.in
    timeout 20 "$lsp" <session.in >out 2>err
    code=$?
    [ "$code" -eq 0 ] || fail "exit code $code; $(head -c 300 err)"
    python3 - out <<'PY' || fail "the answers are not as they should be"
import json, re, sys
data = open(sys.argv[1], "rb").read()
answers = {}
while data:
    header, _, rest = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"Content-Length: (\d+)", header).group(1))
    message = json.loads(rest[:length])
    data = rest[length:]
    if "id" in message:
        answers[message["id"]] = message
for id in (2, 3, 6):
    assert "result" in answers[id], answers.get(id)
for id in (4, 5, 7):
    error = answers[id]["error"]
    assert error["code"] == -32602 and "json" not in error["message"].lower(), error
print(answers[4]["error"]["message"], "|", answers[7]["error"]["message"])
PY
}

declare -F "case_$name" >/dev/null || fail "no case named $name"
"case_$name"
echo "passed: $name"
