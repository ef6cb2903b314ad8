"""zarnload run as a user runs it, on a set written by zarnsav: what stands
on the screen and in the log after verify errors, for an existing read-only
file, and after the interactive and overwrite questions."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

STAMP = 1590000000
FILES = {"a.txt": b"alpha\n", "d/b.txt": b"bravo\n", "d/c.txt": b"charlie\n"}


class UserRuns(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        self.src = self.ws.tree("src", FILES)
        for rel in FILES:
            os.utime(os.path.join(self.src, rel), (STAMP, STAMP))
        self.work = self.ws.mkdir("work")
        self.disk = self.ws.virtual_floppy("disk1")
        self.ws.map_drive("C", self.src)
        self.ws.insert("A", self.disk)
        t = self.ws.terminal(["zarnsav", "/S", "C:\\"], cwd=self.work)
        t.wait_for("Insert disk 001")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0, t.text())

    def restore(self, args, target):
        self.ws.map_drive("C", target)
        self.ws.insert("A", self.disk)
        return self.ws.terminal(["zarnload", "/G"] + args, cwd=self.work)

    def log(self):
        with open(os.path.join(self.work, "ZARNLOAD.LOG"), "rb") as f:
            return f.read().decode("cp437")

    def note_of(self, rows, name):
        """The result note beside a name in the name window."""
        for row in rows:
            body = row[1:79]
            if body.startswith(name + " "):
                return body[len(name):].strip()
        return None

    def test_verify_errors_and_statistics(self):
        with open(os.path.join(self.src, "d", "b.txt"), "wb") as f:
            f.write(b"BRAVO\n")
        os.utime(os.path.join(self.src, "d", "b.txt"), (STAMP, STAMP))
        os.remove(os.path.join(self.src, "d", "c.txt"))
        t = self.restore(["/V"], self.src)
        self.assertEqual(t.wait_exit(), 2, t.text())
        rows = t.screen()
        self.assertEqual(self.note_of(rows, "C:\\a.txt"), "Verified OK")
        self.assertEqual(self.note_of(rows, "C:\\d\\b.txt"), "Verify error")
        self.assertEqual(self.note_of(rows, "C:\\d\\c.txt"), "Not found")
        # The statistics: an empty message line, then the count that is not 0.
        lines = [r.rstrip() for r in rows]
        at = lines.index("2 Verify errors")
        self.assertEqual(lines[at - 1], "")
        self.assertNotIn("Block errors", t.text())
        log = self.log()
        self.assertIn("C:\\d\\b.txt Verify error\r\n", log)
        self.assertIn("C:\\d\\c.txt Not found::2\r\n", log)
        self.assertIn("2 Verify errors\r\n", log)
        # /N: no statistics at all.
        t = self.restore(["/V", "/N"], self.src)
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertNotIn("Verify errors", t.text())

    def test_existing_read_only_file(self):
        out = self.ws.mkdir("out")
        t = self.restore([], out)
        self.assertEqual(t.wait_exit(), 0, t.text())
        path = os.path.join(out, "a.txt")
        self.assertEqual(int(os.stat(path).st_mtime), STAMP)   # the backed-up time
        os.chmod(path, 0o444)
        # Refused by the overwrite rule: "File exists".
        t = self.restore([], out)
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertEqual(self.note_of(t.screen(), "C:\\a.txt"), "File exists")
        self.assertIn("C:\\a.txt File exists::110\r\n", self.log())
        # Allowed by /W, but the system refuses to replace it: "Not created".
        t = self.restore(["/W"], out)
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertEqual(self.note_of(t.screen(), "C:\\a.txt"), "Not created")
        self.assertEqual(self.note_of(t.screen(), "C:\\d\\b.txt"), "Restored OK")
        self.assertIn("C:\\a.txt Not created::5\r\n", self.log())
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"alpha\n")

    def test_interactive_and_query_questions(self):
        out = self.ws.mkdir("out")
        os.makedirs(os.path.join(out, "d"))
        with open(os.path.join(out, "a.txt"), "wb") as f:
            f.write(b"older")
        os.utime(os.path.join(out, "a.txt"), (STAMP - 86400, STAMP - 86400))
        with open(os.path.join(out, "d", "b.txt"), "wb") as f:
            f.write(b"newer")
        os.utime(os.path.join(out, "d", "b.txt"), (STAMP + 86400, STAMP + 86400))
        t = self.restore(["/I", "/Q"], out)

        def answer(question, key):
            t.wait_for(question)
            time.sleep(0.2)
            t.type(key)
            time.sleep(0.3)

        answer("Restore this directory (y, n or v to verify only)", "y")   # C:
        # a.txt exists and the rule refuses it: no /I question, but /Q asks.
        answer("File exists - overwrite (y/n)", "y")
        answer("Restore this directory (y, n or v to verify only)", "n")   # C:\d
        t.wait_for("File exists - overwrite (y/n)")                        # d\b.txt, more recent
        self.assertIn("More recent file", t.screen()[2])
        t.type("n")
        time.sleep(0.3)
        answer("Restore this file (y, n or v to verify only)", "v")       # d\c.txt: nothing there
        self.assertEqual(t.wait_exit(), 2, t.text())
        rows = t.screen()
        self.assertEqual(self.note_of(rows, "C:\\a.txt"), "Restored OK")
        self.assertEqual(self.note_of(rows, "C:\\d"), "Skipped")
        self.assertEqual(self.note_of(rows, "C:\\d\\b.txt"), "File exists")
        self.assertEqual(self.note_of(rows, "C:\\d\\c.txt"), "Not found")
        with open(os.path.join(out, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"alpha\n")
        with open(os.path.join(out, "d", "b.txt"), "rb") as f:
            self.assertEqual(f.read(), b"newer")
        self.assertFalse(os.path.exists(os.path.join(out, "d", "c.txt")))
        log = self.log()
        self.assertIn("C:\\d\\b.txt File exists::110\r\n", log)
        self.assertIn("1 Verify errors\r\n", log)


if __name__ == "__main__":
    z.run_tests()
