#!/usr/bin/env python3
"""marlun-repl.exe on a console, under Wine on a pseudo-terminal: the console's own line editing
and history, UTF-8 both ways, Ctrl-C that stops a running loop or drops an open block and keeps
the prompt.

    console_windows_test.py <marlun-repl.exe> <work directory> <runner>

Wine's console draws its screen with cursor moves, so the prompt is matched with what may follow
it, and Enter is a carriage return, as a console's keyboard sends it. Ctrl-Z Enter, which ends
the session on Windows, reaches the program as an empty line under Wine, so these sessions end
with :quit and exit.
"""
import os
import sys
import time
import unittest

import pexpect

REPL, WORK, RUNNER = sys.argv[1], sys.argv[2], sys.argv[3]
PROMPT = r">(?: |\x1b\[K)"
MORE = r"\.\.\.(?: |\x1b\[K)"
LEFT = "\x1b[D"
UP = "\x1b[A"


class Console(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.repl = pexpect.spawn(RUNNER, [REPL], encoding="utf-8", timeout=30,
                                  dimensions=(24, 120))
        # Keys typed before the program reads may be lost under Wine: a moment first.
        self.repl.delaybeforesend = 0.3
        self.repl.expect(PROMPT)

    def tearDown(self):
        if self.repl.isalive():
            self.repl.terminate(force=True)

    def enter(self, line, then=PROMPT):
        self.repl.send(line + "\r")
        self.repl.expect(then)

    def test_editing_history_and_letters(self):
        self.enter("set x = 6")
        self.repl.send("x * 7\r")
        self.repl.expect_exact("42")
        self.repl.expect(PROMPT)
        # Five steps left from the end, then a letter typed there: the console edits the line.
        self.repl.send("print héllo" + LEFT * 5 + "X\r")
        self.repl.expect_exact("Xhéllo")
        self.repl.expect(PROMPT)
        self.repl.send(UP + UP + "\r")  # the history: x * 7 again
        self.repl.expect_exact("42")
        self.repl.expect(PROMPT)
        self.repl.send("input word\r")
        self.repl.send("äö\r")
        self.repl.expect(PROMPT)
        self.repl.send('word + "!"\r')
        self.repl.expect_exact("äö!")
        self.repl.expect(PROMPT)
        self.repl.send(":quit\r")
        self.repl.expect(pexpect.EOF)

    def test_ctrl_c_stops_a_loop_and_drops_an_open_block(self):
        self.enter("set n = 0")
        self.enter("while 1 == 1", MORE)
        self.enter("set n = n + 1", MORE)
        self.repl.send("end\r")
        time.sleep(1)
        self.repl.sendintr()
        self.repl.expect_exact("(interrupted)")
        self.repl.expect(PROMPT)
        self.enter("if 1 == 1", MORE)
        self.enter("print inside", MORE)
        self.repl.sendintr()
        self.repl.expect(PROMPT)
        self.repl.send("print after\r")
        self.repl.expect_exact("after")
        self.repl.expect(PROMPT)
        self.assertNotIn("inside", self.repl.before)
        self.repl.send("n > 0\r")
        self.repl.expect_exact("1")
        self.repl.expect(PROMPT)
        self.repl.send("exit\r")
        self.repl.expect(pexpect.EOF)
        self.repl.close()
        self.assertEqual(self.repl.exitstatus, 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + os.environ.get("ONLY", "").split(), verbosity=2)
