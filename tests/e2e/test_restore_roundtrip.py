"""Round trips: zarnsav writes a set over several virtual floppies, zarnload
restores it (and verifies it) and the files come back byte for byte, with
their times and extended attributes."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

FLOPPY = 120000  # small virtual floppies: every set spans several


def source_tree(ws):
    files = {
        "a.txt": b"hello\r\n",
        "docs/text.txt": b"the quick brown fox jumps\n" * 4000,  # packs and compresses well
        "docs/empty.txt": b"",
        "bin/noise.bin": os.urandom(150000),                      # does not compress
        "bin/runs.bin": b"\x90" * 5000 + b"A" * 7000 + bytes(range(256)) * 20,
    }
    src = ws.tree("src", files)
    os.setxattr(os.path.join(src, "a.txt"), "user.NOTE", b"kept with the file")
    os.setxattr(os.path.join(src, "docs"), "user.DIRNOTE", b"on a directory")
    stamp = 1590000000
    for rel in files:
        os.utime(os.path.join(src, rel), (stamp, stamp))
    return src, files


class RoundTrip(z.TestCase):

    def floppies(self, ws, count, name):
        return [ws.virtual_floppy("%s%d" % (name, i + 1), capacity=FLOPPY) for i in range(count)]

    def feed_disks(self, t, disks, password_prompt=None):
        """Answers each "Insert disk nnn" prompt with disk nnn until the program ends."""
        asked = set()
        deadline = time.time() + 60
        while t.exit_code() is None and time.time() < deadline:
            m = re.search(r"Insert disk (\d\d\d) in drive A:", t.text())
            if m and m.group(1) not in asked:
                number = int(m.group(1))
                asked.add(m.group(1))
                self.ws.insert("A", disks[number - 1])
                t.send("Enter")
            time.sleep(0.05)
        return t.wait_exit()

    def back_up(self, options, name):
        disks = self.floppies(self.ws, 8, name)
        self.ws.eject("A")
        t = self.ws.terminal(["zarnsav"] + options + ["/S", "/E", "C:\\"], cwd=self.work)
        self.assertEqual(self.feed_disks(t, disks), 0, t.text())
        used = [d for d in disks if any(n.startswith("ZARNPACK.") for n in os.listdir(d))]
        self.assertGreater(len(used), 1)
        return used

    def restore(self, options, disks, drive_c):
        self.ws.map_drive("C", drive_c)
        self.ws.eject("A")
        t = self.ws.terminal(["zarnload"] + options, cwd=self.work)
        return self.feed_disks(t, disks), t

    def assert_same_tree(self, root, files):
        for rel, data in files.items():
            path = os.path.join(root, *rel.split("/"))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, rel)
            self.assertEqual(int(os.stat(path).st_mtime), 1590000000, rel)
        self.assertEqual(os.getxattr(os.path.join(root, "a.txt"), "user.NOTE"), b"kept with the file")

    def setUp(self):
        self.ws = self.workspace()
        self.src, self.files = source_tree(self.ws)
        self.ws.map_drive("C", self.src)
        self.work = self.ws.mkdir("work")

    def test_every_data_mode_restores_and_verifies(self):
        for mode in ([], ["/P"], ["/N"]):
            with self.subTest(mode=mode):
                name = "m%s" % (mode[0][1] if mode else "x")
                disks = self.back_up(mode, name)
                out = self.ws.mkdir("out-" + name)
                code, t = self.restore([], disks, out)
                self.assertEqual(code, 0, t.text())
                self.assert_same_tree(out, self.files)
                self.assertEqual(os.getxattr(os.path.join(out, "docs"), "user.DIRNOTE"), b"on a directory")
                code, t = self.restore(["/V"], disks, self.src)
                self.assertEqual(code, 0, t.text())
                self.assertIn("Verified OK", t.text())
                self.ws.map_drive("C", self.src)

    def test_verify_finds_a_changed_file_and_a_changed_attribute(self):
        disks = self.back_up([], "v")
        with open(os.path.join(self.src, "docs", "text.txt"), "r+b") as f:
            f.seek(5000)
            f.write(b"X")
        os.setxattr(os.path.join(self.src, "a.txt"), "user.NOTE", b"changed")
        code, t = self.restore(["/V"], disks, self.src)
        self.assertEqual(code, 2, t.text())
        with open(os.path.join(self.work, "ZARNLOAD.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        self.assertIn("C:\\DOCS\\TEXT.TXT VERIFY ERROR", log.upper())
        self.assertIn("EA VERIFY ERR", log.upper())

    def test_password_and_cut_names(self):
        disks = self.back_up(["/Ysesame"], "p")
        code, t = self.restore(["/Ywrong"], disks, self.ws.mkdir("nowhere"))
        self.assertEqual(code, 3, t.text())
        code, t = self.restore(["/Ysesame", "/A"], disks, self.ws.mkdir("unused"))
        self.assertEqual(code, 0, t.text())
        self.assert_same_tree(self.work, self.files)
        code, t = self.restore(["/Ysesame", "/C", "/W", "*.TXT"], disks, self.ws.mkdir("unused2"))
        self.assertEqual(code, 0, t.text())
        with open(os.path.join(self.work, "text.txt"), "rb") as f:
            self.assertEqual(f.read(), self.files["docs/text.txt"])


# Names that differ only by case, files and directories, and a directory a
# user names in capitals: on a host directory every one is its own file.
CASE_FILES = {
    "inc/xt_CONNMARK.h": b"upper-case header\n",
    "inc/xt_connmark.h": b"lower\n",
    "Dir/same.txt": b"in Dir\n",
    "dir/same.txt": b"in dir, longer\n",
    "dir/only.txt": b"only here\n",
    "MAKE/rules": b"capitals\n",
    "make/rules": b"lower case\n",
    "Mixed/README": b"upper\n",
    "Mixed/readme": b"lower, longer\n",
}


class CaseRoundTrip(z.TestCase):
    """Backup, restore (to its place and with /A) and verify of a tree whose
    names differ only by case: nothing is lost, nothing lands elsewhere."""

    def setUp(self):
        self.ws = self.workspace()
        self.src = self.ws.tree("src", CASE_FILES)
        self.ws.map_drive("C", self.src)
        self.floppy = self.ws.virtual_floppy("floppy")
        self.ws.map_drive("A", self.floppy)

    def run_ok(self, args, cwd):
        r = self.ws.run_plain(args, cwd=cwd, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        return r.stdout.decode("cp437", "replace")

    def files_under(self, root):
        found = {}
        for d, _, names in os.walk(root):
            for n in names:
                if n in ("ZARNLOAD.LOG", "ZARNSAV.LOG", "ZARNSAV.DIR"):
                    continue
                with open(os.path.join(d, n), "rb") as f:
                    found[os.path.relpath(os.path.join(d, n), root)] = f.read()
        return found

    def test_backup_restore_and_verify_keep_every_name(self):
        self.run_ok(["zarnsav", "/G", "/S", "C:\\"], self.ws.mkdir("cwd-backup"))
        # With /A, below the current directory.
        out = self.ws.mkdir("out")
        self.run_ok(["zarnload", "/G", "/A"], out)
        self.assertEqual(self.files_under(out), CASE_FILES)
        # To its place, over a tree emptied of its files.
        for rel in CASE_FILES:
            os.unlink(os.path.join(self.src, rel))
        self.run_ok(["zarnload", "/G"], self.ws.mkdir("cwd-restore"))
        self.assertEqual(self.files_under(self.src), CASE_FILES)
        self.run_ok(["zarnload", "/G", "/V"], self.ws.mkdir("cwd-verify"))  # exit 0: all equal
        # A changed file of a pair is found by the verify; its twin is not blamed.
        with open(os.path.join(self.src, "dir", "same.txt"), "wb") as f:
            f.write(b"in dir, change\n")
        cwd = self.ws.mkdir("cwd-verify2")
        r = self.ws.run_plain(["zarnload", "/G", "/V"], cwd=cwd, timeout=120)
        self.assertEqual(r.returncode, 2, r.stdout.decode("cp437", "replace"))
        with open(os.path.join(cwd, "ZARNLOAD.LOG"), "rb") as f:
            errors = [l for l in f.read().decode("cp437").split("\r\n") if l.startswith("C:")]
        self.assertEqual(errors, ["C:\\dir\\same.txt Verify error"])

    def test_a_directory_named_in_capitals_finds_the_host_directory(self):
        # The program upper-cases what the user types: C:\INC is the host's inc.
        self.run_ok(["zarnsav", "/G", "C:\\inc"], self.ws.mkdir("cwd-backup"))
        for rel in ("inc/xt_CONNMARK.h", "inc/xt_connmark.h"):
            os.unlink(os.path.join(self.src, rel))
        self.run_ok(["zarnload", "/G"], self.ws.mkdir("cwd-restore"))
        self.assertEqual(sorted(os.listdir(self.src)), ["Dir", "MAKE", "Mixed", "dir", "inc", "make"])
        for rel in ("inc/xt_CONNMARK.h", "inc/xt_connmark.h"):
            with open(os.path.join(self.src, rel), "rb") as f:
                self.assertEqual(f.read(), CASE_FILES[rel], rel)


if __name__ == "__main__":
    z.run_tests()
