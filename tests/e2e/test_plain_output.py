"""Runs without a terminal, as a script or cron job makes them: plain lines
on standard output (each name with its result, the disk lines, the
statistics; no escape sequence, no blank lines), the text listings of a set
(zarnlist /T) and of the catalog (zarnview /T), and failures that are not
reported as success: a starting path that names nothing, a restore whose
patterns match nothing."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

LONG = "a name much longer than the screen's eighty columns, kept whole in every listing.txt"
FILES = {
    "top.txt": "top\n",
    "café.txt": "accented\n",
    "docs/readme.txt": "read me\n" * 50,
    "docs/" + LONG: "long\n",
    "docs/data.bin": bytes(range(256)) * 8,
}
# The names as the programs store them (the starting path C:\ is the root,
# stored as "C:").
STORED = ["C:", "C:\\top.txt", "C:\\café.txt", "C:\\docs", "C:\\docs\\readme.txt",
          "C:\\docs\\" + LONG, "C:\\docs\\data.bin"]
TXT_NAMES = [n for n in STORED if n.endswith(".txt")]


def run_to_file(ws, args, cwd, name, stdin=b"\r"):
    """Runs a program with its output to a file (standard input a pipe);
    returns the exit code and the output as text."""
    out_path = ws.path(name)
    with open(out_path, "wb") as out:
        r = subprocess.run(z._resolve(list(args)), input=stdin, stdout=out, stderr=subprocess.STDOUT,
                           cwd=cwd, env=ws.env(), timeout=120)
    with open(out_path, "rb") as f:
        raw = f.read()
    return r.returncode, raw


def read_log(cwd, name):
    with open(os.path.join(cwd, name), "rb") as f:
        return f.read().decode("cp437")


class Backed(z.TestCase):
    """A tree backed up onto a directory drive with the output to a file."""

    def setUp(self):
        self.ws = self.workspace()
        self.src = self.ws.tree("src", FILES)
        self.ws.map_drive("C", self.src)
        self.set = self.ws.mkdir("set")
        self.ws.map_drive("A", self.set)
        self.cwd = self.ws.mkdir("cwd")
        self.code, self.backup_out = run_to_file(self.ws, ["zarnsav", "/G", "/S", "C:\\"], self.cwd, "backup.out")
        self.assertEqual(self.code, 0, self.backup_out)

    def assert_plain(self, raw):
        """No escape sequence, no blank line, UTF-8 text; returns its lines."""
        self.assertNotIn(b"\x1b", raw)
        text = raw.decode("utf-8")
        lines = text.split("\n")
        self.assertEqual(lines[-1], "", "the output ends with a line end")
        self.assertNotIn("", lines[:-1], "a blank line:\n" + text)
        return lines[:-1]

    def test_backup_restore_and_verify_print_names_results_and_statistics(self):
        lines = self.assert_plain(self.backup_out)
        for name in STORED:
            self.assertIn(name, lines)
        self.assertTrue(any(re.match(r"ZARNSAV disk no 001 - Dated ", l) for l in lines), lines)
        self.assertIn("%d files backed up" % len(STORED), lines)

        out_dir = self.ws.mkdir("restored")
        code, raw = run_to_file(self.ws, ["zarnload", "/G", "/A", "/S"], out_dir, "restore.out")
        self.assertEqual(code, 0, raw)
        lines = self.assert_plain(raw)
        # /A shows the drive apart: "(C:\) top.txt", the root as "(C:) ."
        self.assertIn("(C:) .  Restored OK", lines)
        for name in STORED[1:]:
            self.assertIn("(C:\\) %s  Restored OK" % name[3:], lines)
        self.assertIn("Disks 1  Files %d" % len(STORED), lines[-1])
        os.remove(os.path.join(out_dir, "ZARNLOAD.LOG"))
        diff = subprocess.run(["diff", "-r", self.src, out_dir], capture_output=True, text=True)
        self.assertEqual(diff.returncode, 0, diff.stdout + diff.stderr)

        code, raw = run_to_file(self.ws, ["zarnload", "/G", "/V", "/S"], self.cwd, "verify.out")
        self.assertEqual(code, 0, raw)
        lines = self.assert_plain(raw)
        for name in STORED:
            self.assertIn("%s  Verified OK" % name, lines)
        self.assertRegex(lines[-1], r"^Disks 1  Files 7  Bytes in \d+  Bytes out \d+  Block 0  CRC 0  Verify 0$")

    def test_a_restore_whose_patterns_match_nothing_says_so(self):
        for mode in ("/A", "/V"):
            with self.subTest(mode=mode):
                code, raw = run_to_file(self.ws, ["zarnload", "/G", mode, "*.NONE", "C:\\NO\\*"], self.cwd,
                                        "nothing.out")
                self.assertEqual(code, 4, raw)
                what = "verify" if mode == "/V" else "restore"
                message = "No files to %s match *.NONE C:\\NO\\*" % what
                self.assertIn(message, raw.decode("utf-8").splitlines())
                self.assertIn("\r\n%s\r\n" % message, read_log(self.cwd, "ZARNLOAD.LOG"))

    def test_zarnlist_t_prints_every_entry_and_its_patterns_select(self):
        for patterns, expected in (([], STORED), (["*.TXT"], TXT_NAMES)):
            with self.subTest(patterns=patterns):
                catalog = os.path.join(self.cwd, "ZARNSAV.DIR")
                before = os.path.getsize(catalog)
                code, raw = run_to_file(self.ws, ["zarnlist", "/T"] + patterns, self.cwd, "list.out")
                self.assertEqual(code, 0, raw)
                entry = re.compile(r"^(\d{3}) +(\d+) \S+ \S+ (\S\S) (.*)$")
                listed = [l for l in raw.decode("utf-8").splitlines() if entry.match(l)]
                names = [entry.match(l).group(4) for l in listed]
                self.assertEqual(sorted(names), sorted(expected))
                for line in listed:
                    self.assertRegex(line, r"^001 +\d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [d-][-spcb] C:")
                self.assertIn("C:\\docs\\data.bin", names if not patterns else STORED)
                # The catalog still gains a line for every entry.
                with open(catalog, "rb") as f:
                    added = f.read()[before:]
                for name in STORED:
                    self.assertIn(name.encode("cp437"), added)

    def test_zarnview_t_prints_the_catalog_with_sets_and_disks(self):
        code, raw = run_to_file(self.ws, ["zarnview", "/T"], self.cwd, "view.out")
        self.assertEqual(code, 0, raw)
        lines = raw.decode("utf-8").splitlines()
        stamps, names = set(), []
        for line in lines:
            m = re.match(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) 001 +(\d+) \S+ \S+ ([d-][-spcb]) (.*)$", line)
            self.assertIsNotNone(m, line)
            stamps.add(m.group(1))
            names.append(m.group(4))
        self.assertEqual(sorted(names), sorted(STORED))
        self.assertEqual(len(stamps), 1)
        size = [l for l in lines if l.endswith("data.bin")][0].split()[3]
        self.assertEqual(int(size), len(FILES["docs/data.bin"]))

        code, raw = run_to_file(self.ws, ["zarnview", "/T", "*.TXT"], self.cwd, "view.out")
        entry = re.compile(r"^\S+ \S+ 001 +\d+ \S+ \S+ \S\S (.*)$")
        self.assertEqual(sorted(entry.match(l).group(1) for l in raw.decode("utf-8").splitlines()),
                         sorted(TXT_NAMES))
        code, raw = run_to_file(self.ws, ["zarnview", "/T"], self.ws.mkdir("elsewhere"), "view.out")
        self.assertEqual((code, raw), (1, b"Error 110 opening ZARNSAV.DIR\n"))

        # A last line cut short: every whole line still printed, the cut one said.
        cut_dir = self.ws.mkdir("cut")
        with open(os.path.join(self.cwd, "ZARNSAV.DIR"), "rb") as f:
            whole = f.read()
        with open(os.path.join(cut_dir, "ZARNSAV.DIR"), "wb") as f:
            f.write(whole + whole[-30:-12])
        code, raw = run_to_file(self.ws, ["zarnview", "/T"], cut_dir, "view.out")
        self.assertEqual(code, 0, raw)
        text = raw.decode("utf-8")
        self.assertIn("Damaged lines of ZARNSAV.DIR not shown: 1", text)
        self.assertEqual(sorted(entry.match(l).group(1) for l in text.splitlines() if entry.match(l)),
                         sorted(STORED))


class StartPaths(z.TestCase):
    def test_a_starting_path_that_names_nothing_ends_with_2(self):
        ws = self.workspace()
        src = ws.tree("src", {"a.txt": "a\n"})
        ws.map_drive("C", src)
        cases = [
            ("C:\\NONEXIST\\FOO", "C:\\NONEXIST\\FOO  Path not found", "C:\\NONEXIST\\FOO Path not found::3"),
            ("C:\\*.XYZ", "C:\\*.XYZ  No files match", "C:\\*.XYZ No files match::18"),
            ("C:\\NONE.TXT", "C:\\NONE.TXT  File not found", "C:\\NONE.TXT File not found::2"),
        ]
        for path, shown, logged in cases:
            with self.subTest(path=path):
                ws.map_drive("A", ws.mkdir("set-" + str(len(path))))
                cwd = ws.mkdir("cwd-" + str(len(path)))
                code, raw = run_to_file(ws, ["zarnsav", "/G", path, "C:\\A.TXT"], cwd, "out")
                self.assertEqual(code, 2, raw)
                lines = raw.decode("utf-8").splitlines()
                self.assertIn(shown, lines)
                self.assertIn("C:\\a.txt", lines)  # the other path is backed up all the same
                self.assertIn("\r\n%s\r\n" % logged, read_log(cwd, "ZARNSAV.LOG"))


if __name__ == "__main__":
    z.run_tests()
