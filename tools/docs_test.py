#!/usr/bin/env python3
"""Keeps the documentation true: runs its examples, follows its links, checks the tour.

    docs_test.py examples MARLUN ROOT      every `marlun` block's output against its `output` block
    docs_test.py links ROOT                every relative link leads to a file and heading
    docs_test.py exercises MARLUN ROOT     every tour solution passes its checks, the starter
                                           and an empty script fail them
    docs_test.py tour-script ROOT OUT      writes every script of the tour's lessons into OUT

The documents are README.md, CONTRIBUTING.md and every .md under docs/. A fenced block marked
`marlun` is an example; the next fenced block marked `output` is what it prints, and one marked
`input` before that is what it reads. A lesson's exercise is a `marlun exercise` block (the
starter), one or more `input check` / `output check` pairs and a `marlun solution` block.
"""
import os
import re
import subprocess
import sys
import tempfile

CLOSING = "\n--------------------------------\nScript finished. Press Enter to exit..."
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})(.*)$")


def documents(root):
    found = [os.path.join(root, name) for name in ("README.md", "CONTRIBUTING.md")]
    for folder, dirs, files in os.walk(os.path.join(root, "docs")):
        dirs.sort()
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".md")]
    return [path for path in found if os.path.isfile(path)]


class Block:
    def __init__(self, kind, flags, text, line):
        self.kind, self.flags, self.text, self.line = kind, flags, text, line


def parse(text):
    """The fenced blocks of a Markdown text, and the text with every block blanked out."""
    blocks, prose = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            prose.append(lines[i])
            i += 1
            continue
        indent, fence, info = len(m.group(1)), m.group(2), m.group(3).split()
        start = i
        body = []
        i += 1
        while i < len(lines):
            close = FENCE.match(lines[i])
            if close and close.group(2).startswith(fence) and not close.group(3).strip():
                break
            body.append(lines[i][indent:] if lines[i][:indent].isspace() else lines[i].lstrip())
            i += 1
        i += 1
        prose += [""] * (i - start)
        kind = info[0] if info else ""
        blocks.append(Block(kind, info[1:], "\n".join(body) + "\n" if body else "", start + 1))
    return blocks, "\n".join(prose)


def run(marlun, script, given):
    with tempfile.NamedTemporaryFile("w", suffix=".mrl", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        done = subprocess.run([marlun, path], input=given.encode(), capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        return "(still running after 20 s)\n"
    finally:
        os.unlink(path)
    out = done.stdout.decode("utf-8", "replace")
    if out.endswith(CLOSING):
        out = out[: -len(CLOSING)]
    return out


def differs(shown, got):
    return "shown:\n" + indent(shown) + "printed:\n" + indent(got)


def indent(text):
    return "".join("    | " + line + "\n" for line in text.split("\n")[:-1]) or "    (nothing)\n"


def examples(marlun, root):
    failures, count = 0, 0
    for path in documents(root):
        blocks, _ = parse(open(path, encoding="utf-8").read())
        name = os.path.relpath(path, root)
        for i, block in enumerate(blocks):
            if block.kind != "marlun" or block.flags:
                continue
            following = blocks[i + 1 : i + 3]
            given = ""
            if following and following[0].kind == "input" and not following[0].flags:
                given = following.pop(0).text
            if not following or following[0].kind != "output" or following[0].flags:
                print(f"{name}:{block.line}: an example without an output block after it")
                failures += 1
                continue
            count += 1
            got = run(marlun, block.text, given)
            if got != following[0].text:
                print(f"{name}:{block.line}: the output differs\n" + differs(following[0].text, got))
                failures += 1
    print(f"{count} examples run")
    return 1 if failures or count == 0 else 0


def slug(heading):
    text = re.sub(r"[`*_]|<[^>]*>", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    _, prose = parse(open(path, encoding="utf-8").read())
    found, seen = set(), {}
    for line in prose.split("\n"):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m:
            base = slug(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    return found


def links(root):
    failures, count = 0, 0
    for path in documents(root):
        _, prose = parse(open(path, encoding="utf-8").read())
        prose = re.sub(r"`[^`\n]*`", "", prose)
        name = os.path.relpath(path, root)
        for number, line in enumerate(prose.split("\n"), 1):
            for target in re.findall(r"\]\(([^)\s]+)\)", line) + re.findall(r'href="([^"]+)"', line):
                if re.match(r"^[a-z]+:", target):
                    continue
                count += 1
                file, _, anchor = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
                if not os.path.exists(where):
                    print(f"{name}:{number}: {target}: no such file")
                    failures += 1
                elif anchor and (not where.endswith(".md") or anchor not in anchors(where)):
                    print(f"{name}:{number}: {target}: no such heading")
                    failures += 1
    print(f"{count} links followed")
    return 1 if failures else 0


def lessons(root):
    folder = os.path.join(root, "docs", "tour")
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if re.match(r"^\d+-.*\.md$", f)]


def exercise(path):
    """The starter, the checks (input, output) and the solution of a lesson."""
    blocks, _ = parse(open(path, encoding="utf-8").read())
    starter = solution = None
    checks, given = [], ""
    for block in blocks:
        if block.kind == "marlun" and block.flags == ["exercise"]:
            starter = block.text
        elif block.kind == "marlun" and block.flags == ["solution"]:
            solution = block.text
        elif block.kind == "input" and block.flags == ["check"]:
            given = block.text
        elif block.kind == "output" and block.flags == ["check"]:
            checks.append((given, block.text))
            given = ""
    return starter, checks, solution


def passes(marlun, script, checks):
    for given, wanted in checks:
        got = run(marlun, script, given)
        if got != wanted:
            return differs(wanted, got)
    return None


def exercises(marlun, root):
    failures = 0
    found = lessons(root)
    for path in found:
        name = os.path.relpath(path, root)
        starter, checks, solution = exercise(path)
        if starter is None or solution is None or not checks:
            print(f"{name}: needs a `marlun exercise` block, checks and a `marlun solution` block")
            failures += 1
            continue
        wrong = passes(marlun, solution, checks)
        if wrong:
            print(f"{name}: the solution fails its check\n{wrong}")
            failures += 1
        for label, script in (("the starter", starter), ("an empty script", "")):
            if passes(marlun, script, checks) is None:
                print(f"{name}: {label} passes the check, which therefore tests nothing")
                failures += 1
    print(f"{len(found)} lessons' exercises checked")
    if not 15 <= len(found) <= 25:
        print(f"the tour has {len(found)} lessons; it should have 15 to 25")
        failures += 1
    return 1 if failures else 0


def tour_script(root, out):
    scripts = []
    for path in lessons(root):
        blocks, _ = parse(open(path, encoding="utf-8").read())
        scripts += [b.text for b in blocks if b.kind == "marlun" and b.flags in ([], ["solution"])]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(scripts))
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "examples":
        return examples(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "links":
        return links(argv[2])
    if len(argv) == 4 and argv[1] == "exercises":
        return exercises(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "tour-script":
        return tour_script(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
