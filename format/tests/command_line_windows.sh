#!/usr/bin/env bash
# marlun-fmt.exe's modes and failures under Wine: printing, standard input, --check with the
# diff it makes itself (byte for byte), -i replacing the file whole, and the files it refuses
# (read-only, a folder) left untouched; a file with two names rewritten under both.
#   command_line_windows.sh <marlun-fmt.exe> <work directory> [runner...]
set -uo pipefail

fmt=("${@:3}" "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# run <args...>: leaves standard output in out, standard error in err, the exit code in code.
run() {
    "${fmt[@]}" "$@" >out 2>err
    code=$?
}

expect_code() {
    [ "$code" -eq "$1" ] || fail "$2: exit code $code, expected $1; standard error: $(cat err)"
}

printf 'if a == 1\n  print a\nend\n' >messy.mrl
printf 'if a == 1\n    print a\nend\n' >tidy.mrl
cp messy.mrl messy.orig

run messy.mrl
expect_code 0 "print"
cmp -s out tidy.mrl || fail "print: wrong text: $(cat out)"

"${fmt[@]}" - <messy.mrl >out 2>err
code=$?
expect_code 0 "standard input"
cmp -s out tidy.mrl || fail "standard input: wrong text"

# --check: silent for a formatted file; for one that would change, the unified diff exactly as
# diff -u writes it, a last line without a line feed marked.
run --check tidy.mrl
expect_code 0 "--check on a formatted file"
[ -s out ] && fail "--check on a formatted file printed: $(cat out)"
printf 'var a = 1\n\n\n\nif a == 1\n  print a\nend\n# last' >open.mrl
run --check tidy.mrl open.mrl
expect_code 1 "--check on a file that would change"
printf '%s\n' '--- open.mrl.orig' '+++ open.mrl' '@@ -1,8 +1,6 @@' ' var a = 1' ' ' '-' '-' \
    ' if a == 1' '-  print a' '+    print a' ' end' '-# last' '\ No newline at end of file' \
    '+# last' >expected
cmp -s out expected || fail "--check diff: $(diff expected out)"
cmp -s messy.mrl messy.orig || fail "--check changed the file"

# -i: the new text, nothing else left in the folder; a formatted file is not touched.
run -i messy.mrl
expect_code 0 "-i"
cmp -s messy.mrl tidy.mrl || fail "-i: wrong text: $(cat messy.mrl)"
[ -z "$(find . -name '.*marlun-fmt*')" ] || fail "-i left a temporary file"
touch -d '2001-01-01' tidy.mrl
run -i tidy.mrl
expect_code 0 "-i on a formatted file"
[ "$(stat -c %Y tidy.mrl)" = "$(date -d 2001-01-01 +%s)" ] || fail "-i touched a formatted file"

# -i through a symbolic link rewrites the file it points to and keeps the link.
cp messy.orig target.mrl
ln -s target.mrl link.mrl
run -i link.mrl
expect_code 0 "-i through a link"
[ -L link.mrl ] || fail "-i replaced the link with a file"
cmp -s target.mrl tidy.mrl || fail "-i through a link: the target was not rewritten"

# A file with a second hard link is written through: both names show the new text.
cp messy.orig linked.mrl
ln linked.mrl other-name.mrl
run -i linked.mrl
expect_code 0 "-i on a hard-linked file"
cmp -s other-name.mrl tidy.mrl || fail "-i parted a hard link: $(cat other-name.mrl)"

# Refused, the file unchanged, exit 2, and the other files still done: a read-only file (Wine
# shows a file without write permission as read-only, to root too), a folder, a missing file.
cp messy.orig readonly.mrl
chmod a-w readonly.mrl
run -i readonly.mrl
expect_code 2 "-i on a read-only file"
grep -q 'read-only' err || fail "-i on a read-only file: $(cat err)"
cmp -s readonly.mrl messy.orig || fail "-i changed a read-only file"
cp messy.orig plain.mrl
run -i readonly.mrl plain.mrl
expect_code 2 "-i on a read-only file and another"
cmp -s plain.mrl tidy.mrl || fail "a refused file stopped the others"
[ -z "$(find . -name '.*marlun-fmt*')" ] || fail "a refusal left a temporary file"
run no/such.mrl tidy.mrl
expect_code 2 "a missing file"
grep -q 'cannot read no/such.mrl' err || fail "a missing file: $(cat err)"
cmp -s out tidy.mrl || fail "a missing file stopped the others"
mkdir folder
run -i folder
expect_code 2 "a folder"
run -i -
expect_code 2 "-i on standard input"

# Notes name the file and line of each line left as it is.
printf 'if a == 1\n\tprint a\nend\n' >tabbed.mrl
run tabbed.mrl
expect_code 0 "a tabbed line"
grep -q '^tabbed.mrl:2: note: the first word begins with a tab' err || fail "no note: $(cat err)"

exit $failed
