#!/usr/bin/env python3
"""Drives marlun-lsp through a recorded exchange and checks every message it sends back.

An exchange file holds one step per line (a line starting with a space continues the one before):
  --> JSON        a message to send, framed
  ==> TEXT        bytes to send as they are; \\r, \\n, \\\\ and \\xNN are read as escapes
  <-- JSON        the next message the server sends must match: every key given must be there
                  with a matching value, arrays must have the same length, the string "*" matches
                  anything, a string "/RE/" any string that RE searches, and an array whose first
                  item is "...": any array holding a match of each further item
  -- close        close the server's input
  -- exit N       the server must end with exit code N (and send nothing more than expected)
  # ...           a comment
Messages given one after another are written in one piece, so the server reads them together.

    drive.py SERVER EXCHANGE [RUNNER...]
A runner (an emulator such as Wine, with its arguments) runs a server built for another system.
"""
import json
import queue
import re
import subprocess
import sys
import threading

TIMEOUT = 20  # seconds to wait for one message; sanitized builds are slow


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "r":
                out += b"\r"
            elif n == "n":
                out += b"\n"
            elif n == "\\":
                out += b"\\"
            elif n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 2
            else:
                out += ("\\" + n).encode()
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


def frame(body):
    data = body.encode()
    return b"Content-Length: %d\r\n\r\n" % len(data) + data


def read_messages(stream, inbox):
    """Reads framed messages from the server; puts each body (or an error text) on the inbox."""
    while True:
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            byte = stream.read(1)
            if not byte:
                if header:
                    inbox.put(("error", "output ended inside a header: %r" % header))
                inbox.put(("end", None))
                return
            header += byte
        length = None
        for line in header[:-4].split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if length is None:
            inbox.put(("error", "a header without Content-Length: %r" % header))
            inbox.put(("end", None))
            return
        body = stream.read(length)
        if len(body) != length:
            inbox.put(("error", "output ended inside a body"))
            inbox.put(("end", None))
            return
        inbox.put(("message", body))


def matches(expected, actual, path="$"):
    """None when `actual` matches the pattern `expected`, else where and why it does not."""
    if expected == "*":
        return None
    if isinstance(expected, str) and len(expected) > 1 and expected[0] == expected[-1] == "/":
        if isinstance(actual, str) and re.search(expected[1:-1], actual):
            return None
        return "%s: expected a match of %s, got %s" % (path, expected, json.dumps(actual))
    if isinstance(expected, list) and expected[:1] == ["..."]:
        if not isinstance(actual, list):
            return "%s: expected an array, got %s" % (path, json.dumps(actual))
        for pattern in expected[1:]:
            if all(matches(pattern, a, path) for a in actual):
                return "%s: no item matches %s in %s" % (path, json.dumps(pattern), json.dumps(actual))
        return None
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return "%s: expected an object, got %s" % (path, json.dumps(actual))
        for key, value in expected.items():
            if key not in actual:
                return "%s: no key %r" % (path, key)
            why = matches(value, actual[key], path + "." + key)
            if why:
                return why
        return None
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            return "%s: expected %s, got %s" % (path, json.dumps(expected), json.dumps(actual))
        for i, (e, a) in enumerate(zip(expected, actual)):
            why = matches(e, a, "%s[%d]" % (path, i))
            if why:
                return why
        return None
    if expected != actual or type(expected) != type(actual):
        return "%s: expected %s, got %s" % (path, json.dumps(expected), json.dumps(actual))
    return None


def steps(path):
    lines = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith(" ") and lines:
                lines[-1] += line.strip()
            elif line.strip() and not line.startswith("#"):
                lines.append(line)
    return lines


def main():
    server, exchange, runner = sys.argv[1], sys.argv[2], sys.argv[3:]
    process = subprocess.Popen([*runner, server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    inbox = queue.Queue()
    threading.Thread(target=read_messages, args=(process.stdout, inbox), daemon=True).start()
    pending = b""
    received = 0

    def fail(why):
        print("%s: %s" % (exchange, why))
        process.kill()
        sys.exit(1)

    def flush():
        nonlocal pending
        if pending:
            try:
                process.stdin.write(pending)
                process.stdin.flush()
            except BrokenPipeError:
                fail("the server closed its input early")
            pending = b""

    def next_message():
        try:
            kind, body = inbox.get(timeout=TIMEOUT)
        except queue.Empty:
            fail("no message from the server within %d s" % TIMEOUT)
        if kind == "error":
            fail(body)
        if kind == "end":
            return None
        try:
            message = json.loads(body)
        except ValueError as error:
            fail("the server sent invalid JSON (%s): %r" % (error, body))
        if not isinstance(message, dict) or message.get("jsonrpc") != "2.0":
            fail("the server sent no JSON-RPC 2.0 message: %r" % body)
        return message

    closed = False
    for number, line in enumerate(steps(exchange), 1):
        word, _, rest = line.partition(" ")
        if word == "-->":
            json.loads(rest)  # the exchange itself must be valid
            pending += frame(rest)
        elif word == "==>":
            pending += unescape(rest)
        elif word == "<--":
            flush()
            expected = json.loads(rest)
            actual = next_message()
            received += 1
            if actual is None:
                fail("step %d: the server ended its output; expected %s" % (number, rest))
            why = matches(expected, actual)
            if why:
                fail("step %d, message %d: %s\n  whole message: %s"
                     % (number, received, why, json.dumps(actual)))
        elif line == "-- close":
            flush()
            process.stdin.close()
            closed = True
        elif word == "--" and rest.startswith("exit "):
            flush()
            if not closed:
                process.stdin.close()
                closed = True
            extra = next_message()
            if extra is not None:
                fail("step %d: an unexpected message: %s" % (number, json.dumps(extra)))
            try:
                code = process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                fail("step %d: the server did not end" % number)
            if code != int(rest.split()[1]):
                fail("step %d: exit code %d, expected %s" % (number, code, rest.split()[1]))
        else:
            fail("step %d: unreadable step: %s" % (number, line))
    flush()
    if process.poll() is None:
        fail("the exchange must end with an exit step")
    print("%s: %d messages matched" % (exchange, received))


if __name__ == "__main__":
    main()
