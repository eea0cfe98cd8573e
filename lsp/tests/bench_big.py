#!/usr/bin/env python3
"""How marlun-lsp copes with a big document: the time to its first diagnostics and the server's
peak memory, then a burst of small edits sent as fast as the pipe takes them and the time from
the last one to the answer of a request sent after it.

  bench_big.py SERVER [MEGABYTES] [EDITS]

A benchmark, not a test: it prints the figures (Linux: the peak memory from /proc).
"""
import json
import os
import queue
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import bench_change  # noqa: E402
import drive  # noqa: E402


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    server = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    edits = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    import subprocess
    process = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    inbox = queue.Queue()
    threading.Thread(target=drive.read_messages, args=(process.stdout, inbox),
                     daemon=True).start()

    def send(message):
        process.stdin.write(drive.frame(json.dumps(message)))
        process.stdin.flush()

    def wait_for(test):
        while True:
            kind, body = inbox.get(timeout=600)
            if kind != "message":
                sys.exit("the server ended: %s" % body)
            message = json.loads(body)
            if test(message):
                return message, len(body)

    uri = "file:///big.mrl"
    send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
    wait_for(lambda m: m.get("id") == 1)
    send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    lines = int(megabytes * 1024 * 1024 / 15.5)
    text = bench_change.script(lines)
    started = time.perf_counter()
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": uri, "languageId": "marlun", "version": 1,
                                      "text": text}}})
    first, size = wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics")
    opened = time.perf_counter() - started
    print("%.1f MB, %d lines: first diagnostics (%d, %.1f MB of JSON) after %.2f s; peak %.0f MB"
          % (len(text) / 1e6, lines, len(first["params"]["diagnostics"]), size / 1e6, opened,
             peak_kib(process.pid) / 1024))

    middle = lines // 2
    burst = b""
    for version in range(2, edits + 2):
        burst += drive.frame(json.dumps({
            "jsonrpc": "2.0", "method": "textDocument/didChange",
            "params": {"textDocument": {"uri": uri, "version": version},
                       "contentChanges": [{"range": {"start": {"line": middle, "character": 4},
                                                     "end": {"line": middle, "character": 5}},
                                           "text": "xy"[version % 2]}]}}))
    # Sent one by one, as an editor sends keystrokes; then a request.
    start_burst = time.perf_counter()
    for i in range(0, len(burst), 4096):
        process.stdin.write(burst[i:i + 4096])
        process.stdin.flush()
    last = time.perf_counter()
    send({"jsonrpc": "2.0", "id": 2, "method": "textDocument/hover",
          "params": {"textDocument": {"uri": uri}, "position": {"line": middle, "character": 4}}})
    wait_for(lambda m: m.get("id") == 2)
    answered = time.perf_counter()
    print("%d edits sent in %.2f s; the hover after them answered %.2f s after the last"
          % (edits, last - start_burst, answered - last))
    final, _ = wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                        and m["params"].get("version") == edits + 1)
    print("diagnostics of the last version %.2f s after the last edit; peak %.0f MB"
          % (time.perf_counter() - last, peak_kib(process.pid) / 1024))
    send({"jsonrpc": "2.0", "id": 3, "method": "shutdown"})
    wait_for(lambda m: m.get("id") == 3)
    send({"jsonrpc": "2.0", "method": "exit"})
    process.wait(timeout=30)


if __name__ == "__main__":
    main()
