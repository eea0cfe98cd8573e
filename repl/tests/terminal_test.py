#!/usr/bin/env python3
"""marlun-repl on a real pseudo-terminal: prompts, line editing, history, Ctrl-C and Ctrl-D.

    terminal_test.py <marlun-repl> <work directory>
"""
import os
import shutil
import sys
import unittest

import pexpect

REPL = sys.argv[1] if len(sys.argv) > 1 else "marlun-repl"
WORK = sys.argv[2] if len(sys.argv) > 2 else "/tmp/marlun-repl-terminal"
UP = "\x1b[A"


class Terminal(unittest.TestCase):
    def setUp(self):
        self.home = os.path.join(WORK, self._testMethodName)
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        env = dict(os.environ, HOME=self.home, TERM="xterm")
        self.repl = pexpect.spawn(REPL, env=env, encoding="utf-8", timeout=30,
                                  dimensions=(24, 200))
        self.prompt()

    def tearDown(self):
        if self.repl.isalive():
            self.repl.terminate(force=True)

    def prompt(self):
        self.repl.expect_exact("> ")

    def type(self, line):
        self.repl.sendline(line)

    def answer(self, line, expected):
        """Types a line and expects its output before the next prompt."""
        self.type(line)
        self.repl.expect_exact(expected)
        self.prompt()

    def leaves(self, status=0):
        self.repl.expect(pexpect.EOF)
        self.repl.close()
        self.assertEqual(self.repl.exitstatus, status)

    def test_statements_keep_their_variables_and_values_show(self):
        self.type("set x = 6")
        self.prompt()
        self.answer("x * 7", "42\r\n")
        self.type("list l")
        self.prompt()
        self.type("push l x")
        self.prompt()
        self.answer(":vars", "l = [List size: 1] (list)\r\nx = 6 (number)\r\n")

    def test_a_block_asks_for_more_until_its_end(self):
        self.type("def twice n")
        self.repl.expect_exact("... ")
        self.type("if n > 0")
        self.repl.expect_exact("... ")
        self.type("set r = n * 2")
        self.repl.expect_exact("... ")
        self.type("end")
        self.repl.expect_exact("... ")
        self.type("return r")
        self.repl.expect_exact("... ")
        self.type("end")
        self.prompt()
        self.type("set y = call twice 21")
        self.prompt()
        self.answer("print y", "42\r\n")
        self.answer(":funcs", "def twice n\r\n")

    def test_ctrl_c_abandons_an_unfinished_block(self):
        self.type("while 1 == 1")
        self.repl.expect_exact("... ")
        self.type("print looping")
        self.repl.expect_exact("... ")
        self.repl.send("half typed")
        # Ctrl-C once the editor has taken the keys: one pressed while it is still echoing them
        # is lost (the terminal drops the keys after it, and the editor waits on).
        self.repl.expect_exact("half typed")
        self.repl.sendintr()
        self.prompt()
        self.type('print "at the top"')  # runs at once: no block is open any more
        self.repl.expect_exact("at the top\r\n> ")
        self.type("end")  # a stray end now: nothing runs
        self.prompt()
        self.assertNotIn("looping", self.repl.before)

    def test_ctrl_c_stops_a_running_loop_and_the_session_goes_on(self):
        self.type("set n = 0")
        self.prompt()
        self.type("while 1 == 1")
        self.repl.expect_exact("... ")
        self.type("set n = n + 1")
        self.repl.expect_exact("... ")
        self.type("print n")
        self.repl.expect_exact("... ")
        self.type("end")
        self.repl.expect_exact("\r\n1000\r\n")  # running, and printing
        self.repl.sendintr()
        self.repl.expect_exact("(interrupted)")
        self.prompt()
        self.type("n")
        self.repl.expect(r"\r\n(\d+)\r\n")
        self.assertGreaterEqual(int(self.repl.match.group(1)), 1000)
        self.prompt()
        self.answer('print "after"', "after\r\n")

    def test_ctrl_c_ends_a_pause(self):
        self.type("if 1 == 1")
        self.repl.expect_exact("... ")
        self.type("print pausing")
        self.repl.expect_exact("... ")
        self.type("wait 600")
        self.repl.expect_exact("... ")
        self.type("end")
        self.repl.expect_exact("pausing\r\n")
        self.repl.sendintr()
        self.repl.expect_exact("(interrupted)")
        self.prompt()
        self.answer("print 1", "1\r\n")

    def test_input_reads_the_next_typed_line(self):
        self.type("input name")
        self.type("Ann Lee")
        self.prompt()
        self.answer('"hello " + name', "hello Ann Lee\r\n")

    def test_lines_can_be_edited_and_recalled(self):
        # Ctrl-A goes to the start of the line: "rint 5" becomes "print 5".
        self.type("rint 5\x01p")
        self.repl.expect_exact("5\r\n")
        self.prompt()
        self.repl.send(UP + "\r")  # the line again from history
        self.repl.expect_exact("5\r\n")
        self.prompt()
        self.repl.sendeof()
        self.leaves()
        with open(os.path.join(self.home, ".marlun_history")) as saved:
            self.assertIn("print", saved.read())  # libedit writes a space as \\040

    def test_ctrl_d_leaves(self):
        self.repl.sendeof()
        self.leaves()

    def test_ctrl_d_in_a_block_says_it_is_not_run(self):
        self.type("while 1 == 1")
        self.repl.expect_exact("... ")
        self.repl.sendeof()
        self.repl.expect_exact("(left without running the unfinished block)")
        self.leaves()

    def test_the_checker_speaks_before_an_entry_runs(self):
        # Each entry is checked with the earlier ones before it, and runs all the same.
        self.type("set x = 48")
        self.prompt()
        for line, code in (("set x += 1", "[M012]"), ("var y 5", "[M010]")):
            self.type(line)
            self.repl.expect_exact(code)
            self.prompt()
        self.type("if x = 48")
        self.repl.expect_exact("... ")
        self.type("print equal")
        self.repl.expect_exact("... ")
        self.type("end")
        self.repl.expect_exact("line 1: error: ")
        self.repl.expect_exact("[M031]")
        self.prompt()
        self.answer("x", "1\r\n")  # "set x += 1" ran: word 2 is never read
        self.type("print x")  # x was assigned by an earlier entry: nothing to say
        self.repl.expect_exact("1\r\n")
        self.prompt()
        self.assertNotIn("[M", self.repl.before)

    def test_exit_and_quit_leave(self):
        for line in ("exit", ":quit"):
            self.type(line)
            self.leaves()
            self.setUp()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
