#!/usr/bin/env python3
"""marlun-repl with standard input and output that are no terminal: lines are read plainly.

    pipe_test.py <marlun-repl> <work directory> [runner...]

A runner (an emulator such as Wine, with its arguments) runs a marlun-repl built for another
system.
"""
import os
import signal
import subprocess
import sys
import time
import unittest

REPL = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "marlun-repl"
WORK = sys.argv[2] if len(sys.argv) > 2 else "/tmp/marlun-repl-pipe"
RUNNER = sys.argv[3:]


def run(lines, *args, stdout=subprocess.PIPE):
    done = subprocess.run([*RUNNER, REPL, *args], input="".join(lines).encode(), stdout=stdout,
                          stderr=subprocess.PIPE, timeout=30, cwd=WORK)
    out = done.stdout.decode() if done.stdout is not None else ""
    return out, done.stderr.decode(), done.returncode


class Pipe(unittest.TestCase):
    def test_sessions(self):
        cases = [
            ("values show, variables and functions stay",
             ["set x = 6\n", "x * 7\n", '"a b" + x\n', "def sq n\n", "  set r = n * n\n",
              "  return r\n", "end\n", "set y = call sq x\n", ":vars\n", ":funcs\n"],
             "42\na b6\nx = 6 (number)\ny = 36 (number)\ndef sq n\n", ""),
            ("exit at the top level ends the session; inside a loop only the loop",
             ["set i = 0\n", "while i < 9\n", "set i = i + 1\n", "if i == 3\n", "exit\n",
              "end\n", "end\n", "i\n", "exit\n", "print never\n"],
             "3\n", ""),
            ("return at the top level ends the session too",
             ["print 1\n", "return 5\n", "print 2\n"], "1\n", ""),
            ("a block still open at the end of input runs",
             ["if 1 == 1\n", "print open\n"], "open\n", ""),
            ("an if chain waits for its end; elif and else do not close it",
             ["set a = 2\n", "if a == 1\n", "print one\n", "elif a == 2\n", "print two\n",
              "else\n", "print other\n", "end\n"], "two\n", ""),
            ("input reads the next line of the session; CR LF lines read as lines",
             ["input name\r\n", "Ann\r\n", "name + \"!\"\r\n"], "Ann!\n", ""),
            ("lines that do nothing say why",
             ["Print x\n", "x = 1\n", "\tprint x\n", "# a comment\n", "\n"], "",
             '("Print" is no keyword, so the line does nothing; :help lists the statements)\n'
             '("x" is no keyword, so the line does nothing; :help lists the statements)\n'
             "(the line begins with a tab, so it does nothing: indent with spaces)\n"),
            ("a recursion without an end stops, and the session goes on; no findings in a pipe",
             ["def f\n", "call f\n", "end\n", "call f\n", "set x += 1\n", "print after\n"],
             "after\n", "(calls nested too deeply: their stack passed 1 GiB; stopped)\n"),
            ("a script loaded with a byte-order mark reads its first line; invisible bytes show",
             [":load bom.mrl\n", "Pr\x01int x\n"], "first\n",
             '("Pr\\x01int" is no keyword, so the line does nothing; :help lists the statements)\n'),
            ("commands",
             [":help print\n", ":help nothing\n", ":nope\n", ":load\n", ":vars\n", ":funcs\n"],
             "print VALUE\n    writes VALUE and a line feed; only this one word\n"
             '"nothing" is no keyword. Statements: var set set_at len def return call list '
             "push at dict dict_set dict_get print input clear wait exit while if elif else end "
             "foreach\n(no variables)\n(no functions)\n",
             "marlun-repl: no command :nope (:help lists them)\n"
             "marlun-repl: :load needs a file name\n"),
        ]
        with open(os.path.join(WORK, "bom.mrl"), "wb") as script:
            script.write(b"\xef\xbb\xbfprint first\n")
        for name, lines, out, err in cases:
            with self.subTest(name):
                self.assertEqual(run(lines), (out, err, 0))

    def test_load_runs_a_file_whose_exit_ends_only_the_file(self):
        with open(os.path.join(WORK, "lib.mrl"), "w") as script:
            script.write("def hi who\nset m = \"hi \" + who\nprint m\nend\nset z = 1\nexit\n"
                         "set z = 2\n")
        self.assertEqual(run([":load lib.mrl\n", "call hi you\n", "z\n", ":load no.mrl\n",
                              "print on\n"]),
                         ("hi you\n1\non\n",
                          "marlun-repl: cannot read no.mrl: No such file or directory\n", 0))
        self.assertEqual(run(["call hi me\n"], "lib.mrl"), ("hi me\n", "", 0))

    def test_command_line(self):
        out, err, code = run([], "--help")
        self.assertEqual(code, 0)
        self.assertIn(":load FILE", out)
        self.assertEqual(run([], "no/such.mrl"),
                         ("", "marlun-repl: cannot read no/such.mrl: No such file or directory\n", 2))
        self.assertEqual(run([], "--colour")[2], 2)
        self.assertEqual(run([], "a.mrl", "b.mrl")[2], 2)

    def test_failed_output_is_reported(self):
        if not os.access("/dev/full", os.W_OK):
            self.skipTest("no /dev/full")
        with open("/dev/full", "w") as full:
            out, err, code = run(["print 1\n", "print 2\n"], stdout=full)
        self.assertEqual((err, code), ("marlun-repl: write error: No space left on device\n", 4))

    @unittest.skipIf(RUNNER, "Ctrl-C is a console event, which Wine cannot send through pipes")
    def test_interrupt_stops_a_running_loop_and_reading_goes_on(self):
        repl = subprocess.Popen([REPL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=WORK)
        repl.stdin.write(b"set n = 0\nwhile 1 == 1\nset n = n + 1\nend\n")
        repl.stdin.flush()
        time.sleep(0.5)
        repl.send_signal(signal.SIGINT)
        repl.stdin.write(b"n\nprint after\n")
        out, err = repl.communicate(timeout=30)
        self.assertEqual((err, repl.returncode), (b"(interrupted)\n", 0))
        count, after = out.split(b"\n", 1)
        self.assertGreater(int(count), 0)
        self.assertEqual(after, b"after\n")


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
