#!/usr/bin/env python3
"""How long marlun-lsp takes to answer a change to a large script with fresh diagnostics.

  bench_change.py SERVER [LINES] [CHANGES] [RUNNER...]

Opens a script of LINES lines (10,000 by default), then sends CHANGES single-line edits in the
middle of it, one at a time, and times each from the change sent to its diagnostics received.
A benchmark, not a test: it prints the figures and always ends with 0 unless the server fails.
A runner (an emulator such as Wine, with its arguments) runs a server built for another system:
  bench_change.py build-win/lsp/marlun-lsp.exe 10000 50 cmake/wine-run.sh
"""
import json
import statistics
import subprocess
import sys
import time

sys.path.insert(0, __import__("os").path.dirname(__file__))
import drive  # noqa: E402


def script(lines):
    """A script of about `lines` lines: functions, loops, lists, dictionaries, calls."""
    out = []
    n = 0
    while len(out) < lines:
        out += [
            "def step%d a b" % n,
            "  set total = a + b * 2",
            "  if total > 10",
            "    set total = total - 10",
            "  elif total == 3",
            "    print \"three é\"",
            "  end",
            "  return total",
            "end",
            "var x%d = %d" % (n, n),
            "list items%d" % n,
            "push items%d x%d" % (n, n),
            "set i = 0",
            "while i < 3",
            "  set x%d = call step%d x%d i" % (n, n, n),
            "  set i = i + 1",
            "end",
            "dict d%d" % n,
            "dict_set d%d key x%d" % (n, n),
            "pritn x%d" % n,
        ]
        n += 1
    return "\n".join(out[:lines]) + "\n"


def main():
    server = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    changes = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    runner = sys.argv[4:]
    process = subprocess.Popen([*runner, server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    inbox = __import__("queue").Queue()
    __import__("threading").Thread(target=drive.read_messages, args=(process.stdout, inbox),
                                   daemon=True).start()

    def send(message):
        process.stdin.write(drive.frame(json.dumps(message)))
        process.stdin.flush()

    def wait_for(test):
        while True:
            kind, body = inbox.get(timeout=60)
            if kind != "message":
                sys.exit("the server ended: %s" % body)
            message = json.loads(body)
            if test(message):
                return message

    uri = "file:///bench.mrl"
    send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
    wait_for(lambda m: m.get("id") == 1)
    send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    text = script(lines)
    started = time.perf_counter()
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": uri, "languageId": "marlun", "version": 1,
                                      "text": text}}})
    first = wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics")
    opened = time.perf_counter() - started
    times = []
    middle = lines // 2
    for version in range(2, changes + 2):
        edit = "var x0 = %d" % version
        started = time.perf_counter()
        send({"jsonrpc": "2.0", "method": "textDocument/didChange",
              "params": {"textDocument": {"uri": uri, "version": version},
                         "contentChanges": [{"range": {"start": {"line": middle, "character": 0},
                                                       "end": {"line": middle + 1, "character": 0}},
                                             "text": edit + "\n"}]}})
        wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                 and m["params"].get("version") == version)
        times.append((time.perf_counter() - started) * 1000)
    send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    wait_for(lambda m: m.get("id") == 2)
    send({"jsonrpc": "2.0", "method": "exit"})
    process.wait(timeout=10)
    times.sort()
    print("%d lines, %d bytes, %d diagnostics" % (lines, len(text.encode()),
                                                  len(first["params"]["diagnostics"])))
    print("open to diagnostics: %.1f ms" % (opened * 1000))
    print("change to diagnostics over %d changes: median %.1f ms, 90th %.1f ms, max %.1f ms"
          % (changes, statistics.median(times), times[int(len(times) * 0.9) - 1], times[-1]))


if __name__ == "__main__":
    main()
