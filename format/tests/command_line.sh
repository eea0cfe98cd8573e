#!/usr/bin/env bash
# marlun-fmt's modes and failures: printing, standard input, --check with its diff and exit
# codes, -i rewriting through a rename with the file's mode kept, and the ways it refuses.
#   command_line.sh <marlun-fmt> <work directory>
set -uo pipefail

fmt=$1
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
    "$fmt" "$@" >out 2>err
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
cmp -s messy.mrl messy.orig || fail "print changed the file"

"$fmt" - <messy.mrl >out 2>err
code=$?
expect_code 0 "standard input"
cmp -s out tidy.mrl || fail "standard input: wrong text"

# --check: 0 and silent when formatted; 1 and a unified diff naming the file when not.
run --check tidy.mrl
expect_code 0 "--check on a formatted file"
[ -s out ] && fail "--check on a formatted file printed: $(cat out)"
run --check tidy.mrl messy.mrl
expect_code 1 "--check on a file that would change"
grep -q '^--- messy.mrl.orig' out && grep -q '^+++ messy.mrl' out &&
    grep -q '^-  print a' out && grep -q '^+    print a' out ||
    fail "--check diff: $(cat out)"
cmp -s messy.mrl messy.orig || fail "--check changed the file"

# -i: the file is replaced through a rename (a new inode), keeps its mode, and nothing else is
# left in the folder; a file already formatted is not touched at all.
chmod 640 messy.mrl
inode=$(stat -c %i messy.mrl)
run -i messy.mrl
expect_code 0 "-i"
cmp -s messy.mrl tidy.mrl || fail "-i: wrong text: $(cat messy.mrl)"
[ "$(stat -c %a messy.mrl)" = 640 ] || fail "-i: mode $(stat -c %a messy.mrl), expected 640"
[ "$(stat -c %i messy.mrl)" != "$inode" ] || fail "-i wrote the file in place, not by rename"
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

# -i in a folder where no temporary file can be made: the file stays whole, exit 2.
if [ "$(id -u)" != 0 ]; then
    mkdir locked
    cp messy.orig locked/script.mrl
    chmod 555 locked
    run -i locked/script.mrl
    expect_code 2 "-i in a read-only folder"
    cmp -s locked/script.mrl messy.orig || fail "-i in a read-only folder changed the file"
    chmod 755 locked
fi

# Refusals: exit 2 with a message, and the other files are still done.
run no/such.mrl tidy.mrl
expect_code 2 "a missing file"
grep -q 'cannot read no/such.mrl' err || fail "a missing file: $(cat err)"
cmp -s out tidy.mrl || fail "a missing file stopped the others"
run .
expect_code 2 "a folder"
run -i -
expect_code 2 "-i on standard input"
run -i --check tidy.mrl
expect_code 2 "-i with --check"
run --style=wide tidy.mrl
expect_code 2 "an unknown option"
run
expect_code 2 "no file"
run --help
expect_code 0 "--help"
grep -q -- '--check' out || fail "--help: $(cat out)"
if [ -w /dev/full ]; then
    "$fmt" tidy.mrl >/dev/full 2>err
    code=$?
    expect_code 4 "writing to a full device"
    [ "$(cat err)" = "marlun-fmt: write error: No space left on device" ] ||
        fail "writing to a full device: $(cat err)"
fi

# Notes name the file and line of each line left as it is.
printf 'if a == 1\n\tprint a\nend\n' >tabbed.mrl
run tabbed.mrl
expect_code 0 "a tabbed line"
grep -q '^tabbed.mrl:2: note: the first word begins with a tab' err || fail "no note: $(cat err)"

exit $failed
