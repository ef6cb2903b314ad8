"""The status screen in a real terminal: its appearance cell for cell, prompt
echo, the terminal restored after every way out, and plain-line output when
standard output is not a terminal."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

EMPTY = "║" + " " * 78 + "║"
PROMPT = "Insert disk 2 and press Return or D"
# What the demo's backup screen shows before its prompt, as plain lines: the
# name in the reading window with its note, the disk row with its note.
PLAIN_ROWS = ["C:\\WORK\\A.TXT  Empty file",
              "ZARNSAV disk no 001 - Dated  7/Mar/2024 09:05:42  Writing"]


def framed(text):
    return "║" + text.ljust(78) + "║"


def note_row(text, note):
    return "║" + text + " " * (78 - len(text) - len(note)) + note + "║"


def backup_rows():
    rows = [EMPTY] * 25
    rows[0] = "╔" + "═" * 78 + "╗"
    rows[1] = framed("Backup demo banner")
    rows[2] = note_row("ZARNSAV disk no 001 - Dated  7/Mar/2024 09:05:42", "Writing")
    rows[3] = framed(PROMPT).replace(" 949", "")[:75] + " 949║"
    rows[4] = "╠═Files═╦═Bytes in══╦═Bytes out═╦══Time═══╦User time╦═Input══╦══Comp══╦═Output═╣"
    rows[5] = "║    12 ║     34567 ║         0 ║   62:05 ║    0:00 ║   75%  ║    0%  ║    0%  ║"
    rows[6] = "╠═══════╩═══════════╩════════Writing to output══════╩════════╩════════╩════════╣"
    rows[11] = framed("C:\\WORK\\C.TXT")
    rows[12] = "╠═══════════════════════════════Compressing════════════════════════════════════╣"
    rows[17] = note_row("C:\\WORK\\B.TXT", "Compressing")
    rows[18] = "╠════════════════════════════Reading from input════════════════════════════════╣"
    rows[23] = note_row("C:\\WORK\\A.TXT", "Empty file")
    rows[24] = "╚" + "═" * 78 + "╝"
    return rows


def read_log(ws, name):
    with open(ws.path(name), "rb") as f:
        return f.read().decode()


def terminal_is_sane(test, t):
    """After the program: canonical mode with echo, and a visible cursor."""
    settings = t.shell("stty -a")
    test.assertRegex(settings, r"(?<!-)\bicanon\b")
    test.assertRegex(settings, r"(?<!-)\becho\b")
    test.assertRegex(settings, r"(?<!-)\bicrnl\b")
    test.assertTrue(t.cursor()[2], "cursor hidden after the program ended")


class TerminalScreen(z.TestCase):
    def test_backup_screen_prompt_echo_and_normal_end(self):
        ws = self.workspace()
        t = ws.terminal(["screen_demo", "backup"])
        rows = t.wait_for(PROMPT)
        time.sleep(0.2)
        rows = t.screen()
        self.assertEqual(rows, backup_rows())
        coloured = t.screen(colours=True)
        self.assertIn("\x1b[34m\x1b[46m╔", coloured[0])  # blue on cyan frame
        self.assertIn("\x1b[37m\x1b[44m", coloured[7])   # white on blue window
        self.assertIn("41m", coloured[3])                 # red prompt colour
        self.assertFalse(t.cursor()[2], "cursor shown while the program runs")
        # Keys outside the set, function and cursor keys: no echo, no end.
        t.type("x")
        t.send("F1", "Up")
        time.sleep(0.3)
        self.assertEqual(t.screen()[3], rows[3])
        t.type("D")
        echoed = t.wait_for(PROMPT + " d")
        self.assertEqual(echoed[3], framed(PROMPT + " d")[:75] + " 949║")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0)
        # What the program left stays above the shell prompt.
        time.sleep(0.2)
        after = t.screen(history=30)
        text = "\n".join(after)
        self.assertIn("12 files backed up", text)
        self.assertIn("-5 seconds", text)
        self.assertIn("Reading from input", text)
        last = [line.rstrip() for line in after if line.strip()]
        self.assertEqual(last[-3:], ["12 files backed up", "-5 seconds", "$"])
        terminal_is_sane(self, t)
        log = read_log(ws, "ZARNSAV.LOG")
        self.assertRegex(log, r"^Backup started \d\d \w\w\w \d{4} \d\d:\d\d:\d\d\r\n"
                              r"12 files backed up\r\n-5 seconds\r\nBackup finished ")

    def test_restore_screen(self):
        ws = self.workspace()
        t = ws.terminal(["screen_demo", "restore"])
        rows = t.wait_for("Continue (y/n)")
        time.sleep(0.2)
        rows = t.screen()
        self.assertEqual(rows[4], "╠═Disks══╦══Files══╦═Bytes in══╦═Bytes out═╦═══Block═══╦════CRC════╦══Verify═══╣")
        self.assertEqual(rows[5], "║      1 ║      12 ║     34567 ║         0 ║         0 ║         2 ║         0 ║")
        self.assertEqual(rows[6], "╠════════╩═════════╩═══════════╩═File names╩═══════════╩═══════════╩═══════════╣")
        self.assertEqual(rows[23], note_row("C:\\WORK\\A.TXT", "Restored"))
        t.type("Y")
        t.wait_for("Continue (y/n) y")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertTrue(os.path.exists(ws.path("ZARNLOAD.LOG")))
        terminal_is_sane(self, t)

    def test_fatal_error_ends_with_2_and_a_readable_message(self):
        ws = self.workspace()
        t = ws.terminal(["screen_demo", "fatal"])
        self.assertEqual(t.wait_exit(), 2)
        time.sleep(0.2)
        lines = [line.rstrip() for line in t.screen() if line.strip()]
        self.assertEqual(lines[-2:], ["Error opening command file", "$"])
        terminal_is_sane(self, t)
        log = read_log(ws, "ZARNSAV.LOG")
        self.assertIn("\r\nError opening command file::2\r\nBackup finished ", log)

    def test_ctrl_c_ends_at_once_with_130(self):
        ws = self.workspace()
        t = ws.terminal(["screen_demo", "wait"])
        t.wait_for("Waiting for nothing")
        t.send("C-c")
        self.assertEqual(t.wait_exit(), 130)
        terminal_is_sane(self, t)

    def test_sigterm_restores_the_terminal(self):
        ws = self.workspace()
        t = ws.terminal(["screen_demo", "wait"])
        t.wait_for("Waiting for nothing")
        t.signal(signal.SIGTERM)
        self.assertEqual(t.wait_exit(), 128 + signal.SIGTERM)
        terminal_is_sane(self, t)

    def test_a_crash_restores_the_terminal(self):
        for mode, sig in (("abort", signal.SIGABRT), ("segv", signal.SIGSEGV)):
            with self.subTest(mode=mode):
                ws = self.workspace()
                t = ws.terminal(["screen_demo", mode])
                t.wait_for("Press Return to crash")
                t.send("Enter")
                # Built with AddressSanitizer, the fault is its to report: exit 1.
                self.assertIn(t.wait_exit(), (128 + sig, 1))
                terminal_is_sane(self, t)

    def test_keys_typed_before_the_prompt_are_discarded(self):
        ws = self.workspace()
        t = ws.terminal(["screen_demo", "typeahead"])
        t.wait_for("Backup demo banner")
        t.type("d")
        t.wait_for(PROMPT)
        time.sleep(0.3)
        self.assertNotIn(PROMPT + " d", t.screen()[3])
        self.assertIsNone(t.exit_code())
        t.type("d")
        t.wait_for(PROMPT + " d")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0)


class PlainLines(z.TestCase):
    def test_piped_run_prints_prompts_and_messages_as_plain_lines(self):
        ws = self.workspace()
        r = ws.run_plain(["screen_demo", "backup"], input=b"xd\r")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"\x1b", r.stdout)
        self.assertEqual(r.stdout.decode().splitlines(),
                         PLAIN_ROWS + [PROMPT, "12 files backed up", "-5 seconds"])

    def test_end_of_input_ends_with_2_and_says_so(self):
        ws = self.workspace()
        r = ws.run_plain(["screen_demo", "backup"], input=b"x")
        self.assertEqual(r.returncode, 2)
        self.assertNotIn(b"\x1b", r.stdout)
        self.assertEqual(r.stdout.decode().splitlines(),
                         PLAIN_ROWS + [PROMPT, "End of input while waiting for a key"])
        log = read_log(ws, "ZARNSAV.LOG")
        self.assertIn("\r\nEnd of input while waiting for a key\r\nBackup finished ", log)

    def test_fatal_error_in_a_pipe(self):
        ws = self.workspace()
        r = ws.run_plain(["screen_demo", "fatal"])
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout.decode().splitlines(), PLAIN_ROWS + ["Error opening command file"])


if __name__ == "__main__":
    z.run_tests()
