#!/usr/bin/env bash
# What a code's page says marlun does with its wrong example is what marlun does: for every page
# with a "## What marlun does" block, runs the "## Wrong" example (with the "## Typed" block as
# input, when there is one) and compares the output before the closing prompt.
#   page_examples.sh <marlun> <docs dir> <work dir> [runner...]
set -u
marlun=("${@:4}" "$1")
docs=$2
work=$3
rm -rf "$work" && mkdir -p "$work"
failures=0
checked=0
# block FILE HEADING: the fenced block after the heading.
block() {
    awk -v heading="$2" '
        $0 == heading { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }
    ' "$1"
}
for page in "$docs"/*.md; do
    grep -q '^## What marlun does$' "$page" || continue
    code=$(basename "$page" .md)
    block "$page" "## Wrong" >"$work/$code.mrl"
    block "$page" "## Typed" >"$work/$code.in"
    block "$page" "## What marlun does" >"$work/$code.want"
    "${marlun[@]}" "$work/$code.mrl" <"$work/$code.in" | tr -d '\r' |
        awk '/^--------------------------------$/ { exit } { print }' |
        sed -e '${/^$/d;}' >"$work/$code.got"
    if ! cmp -s "$work/$code.want" "$work/$code.got"; then
        echo "FAIL: $code: the page says"
        cat "$work/$code.want"
        echo "but marlun prints"
        cat "$work/$code.got"
        failures=$((failures + 1))
    fi
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "FAIL: no page shows what marlun does"; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "$checked pages match what marlun does"
