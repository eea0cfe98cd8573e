#!/usr/bin/env bash
# The command line of marlun-check: output form, exit codes, options and ignore comments.
#   command_line.sh <marlun-check> <work dir> [runner...]
# A runner (an emulator such as Wine, with its arguments) runs a marlun-check built for another
# system.
set -u
check=("${@:3}" "$1")
work=$2
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# expect_exit CODE COMMAND...: runs it with output to $work/out and $work/err.
expect_exit() {
    local want=$1
    shift
    "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" = "$want" ] || fail "exit $got, not $want: $*"
}

printf 'set x = 1\nprint x\n' >"$work/clean.mrl"
printf 'set x = 1\npritn x\n' >"$work/bad.mrl"
printf 'set x = 1\nprint x extra\n' >"$work/warn.mrl"
printf 'set x = 1\nclear now\n' >"$work/note.mrl"

expect_exit 0 "${check[@]}" "$work/clean.mrl"
[ -s "$work/out" ] && fail "a clean script gives output"

expect_exit 1 "${check[@]}" "$work/bad.mrl"
grep -qx "$work/bad.mrl:2:1: error: .*did you mean 'print'? \[M001\]" "$work/out" ||
    fail "gcc-style line: $(cat "$work/out")"

expect_exit 1 "${check[@]}" "$work/warn.mrl"
grep -q ":2:9: warning: .*\[M016\]$" "$work/out" || fail "warning columns: $(cat "$work/out")"

# A note alone does not fail the check.
expect_exit 0 "${check[@]}" "$work/note.mrl"
grep -q ": note: .*\[M018\]$" "$work/out" || fail "note: $(cat "$work/out")"

# Standard input, and several files at once.
expect_exit 1 sh -c '"$@" - <"$0"' "$work/bad.mrl" "${check[@]}"
grep -q "^<stdin>:2:1: error:" "$work/out" || fail "stdin: $(cat "$work/out")"
expect_exit 1 "${check[@]}" "$work/clean.mrl" "$work/bad.mrl" "$work/warn.mrl"
[ "$(wc -l <"$work/out")" = 2 ] || fail "two files with findings: $(cat "$work/out")"

# Codes in either case; --version.
expect_exit 0 "${check[@]}" --explain m024
grep -q "^# M024" "$work/out" || fail "--explain in lower case: $(head -c 200 "$work/out")"
expect_exit 1 "${check[@]}" --select=m001 --ignore=m016 "$work/bad.mrl" "$work/warn.mrl"
[ "$(cat "$work/out")" = "$(grep M001 "$work/out")" ] && grep -q M001 "$work/out" ||
    fail "--select in lower case: $(cat "$work/out")"
expect_exit 0 "${check[@]}" --version
grep -qx "marlun-check [0-9][0-9.]*" "$work/out" || fail "--version: $(cat "$work/out")"

# A byte-order mark is skipped and noted once; a word's invisible bytes show in messages.
printf '\xef\xbb\xbfset x = 1\nprint x\n' >"$work/mark.mrl"
expect_exit 0 "${check[@]}" "$work/mark.mrl"
[ "$(cat "$work/out")" = "$work/mark.mrl:1:1: note: the file starts with a UTF-8 byte-order mark (<U+FEFF>), which marlun skips [M005]" ] ||
    fail "byte-order mark: $(cat "$work/out")"
printf 'print\xe2\x80\x8b x\n' >"$work/unseen.mrl"
expect_exit 1 "${check[@]}" "$work/unseen.mrl"
grep -qF "'print<U+200B>'" "$work/out" || fail "invisible bytes: $(cat "$work/out")"

# Usage errors and unreadable files: exit 2 and a message on standard error.
expect_exit 2 "${check[@]}"
grep -q "usage" "$work/err" || fail "no usage text"
expect_exit 2 "${check[@]}" --bogus "$work/clean.mrl"
expect_exit 2 "${check[@]}" --format=xml "$work/clean.mrl"
expect_exit 2 "${check[@]}" --explain
expect_exit 2 "${check[@]}" --explain M999
expect_exit 2 "${check[@]}" "$work/no-such-file.mrl"
grep -q "cannot read" "$work/err" || fail "no message for a missing file"
expect_exit 2 "${check[@]}" "$work"
# The other files are still checked.
expect_exit 2 "${check[@]}" "$work/no-such-file.mrl" "$work/bad.mrl"
grep -q "M001" "$work/out" || fail "readable file skipped"

# Selecting and ignoring codes, whole or by prefix.
expect_exit 0 "${check[@]}" --ignore M001 "$work/bad.mrl"
expect_exit 0 "${check[@]}" --ignore=M00 "$work/bad.mrl"
expect_exit 0 "${check[@]}" --select M016 "$work/bad.mrl"
expect_exit 1 "${check[@]}" --select=M016,M001 "$work/bad.mrl"

# Ignore comments: at the end of a line, and alone before the first statement for the file.
printf 'set x = 1\npritn x  # marlun-check: ignore M001\n' >"$work/line_ignore.mrl"
expect_exit 0 "${check[@]}" "$work/line_ignore.mrl"
printf 'set x = 1\npritn x  # marlun-check: ignore M016\n' >"$work/other_ignore.mrl"
expect_exit 1 "${check[@]}" "$work/other_ignore.mrl"
printf '# a script\n# marlun-check: ignore M001, M016\n\nset x = 1\npritn x\nprint x y\n' \
    >"$work/file_ignore.mrl"
expect_exit 0 "${check[@]}" "$work/file_ignore.mrl"
printf 'set x = 1\n# marlun-check: ignore M001\npritn x\n' >"$work/late_ignore.mrl"
expect_exit 1 "${check[@]}" "$work/late_ignore.mrl"

# Every code is listed and documented.
expect_exit 0 "${check[@]}" --list
cp "$work/out" "$work/list"
[ "$(wc -l <"$work/list")" -ge 40 ] || fail "--list is short"
while read -r code severity _; do
    case "$severity" in error | warning | note) ;; *) fail "--list severity: $code $severity" ;; esac
    expect_exit 0 "${check[@]}" --explain "$code"
    head -1 "$work/out" | grep -q "^# $code" || fail "--explain $code: $(head -1 "$work/out")"
    [ "$(wc -l <"$work/out")" -ge 10 ] || fail "--explain $code is short"
done <"$work/list"

# JSON, where the build has it.
"${check[@]}" --format=json "$work/bad.mrl" "$work/warn.mrl" >"$work/json" 2>"$work/err"
status=$?
if [ $status = 2 ] && grep -q "without JSON" "$work/err"; then
    echo "JSON output not built: skipped"
else
    [ $status = 1 ] || fail "json exit $status"
    for field in '"file"' '"line": 2' '"column": 1' '"endColumn": 6' '"severity": "error"' \
        '"code": "M001"' '"message"' '"replacement": "print"' '"replacement": null'; do
        grep -qF "$field" "$work/json" || fail "json lacks $field: $(cat "$work/json")"
    done
    [ "$(head -c1 "$work/json")" = "[" ] || fail "json is no array"
    expect_exit 0 "${check[@]}" --format=json "$work/clean.mrl"
    [ "$(tr -d ' \n' <"$work/out")" = "[]" ] || fail "json of a clean script: $(cat "$work/out")"
fi

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "command line: all good"
