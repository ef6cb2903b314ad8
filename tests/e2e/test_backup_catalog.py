"""End-to-end tests of the catalog ZARNSAV.DIR when it cannot simply be
appended to: a read-only catalog and a full disk are said on the screen (the
lister's console) and in the log, with exit code 1, and the file keeps what
it had; two backups at once into one directory both get all their lines, the
later one's kept and written whole when the first is done; a catalog whose
last line was cut gets that line ended first, and the browser says so once
and shows everything else.

The full disk is a small tmpfs mounted in a mount namespace of this test
process (every program it starts inherits it). Needs root, as CI has."""

import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402
import raw_images as ri  # noqa: E402
import test_backup as tb  # noqa: E402
# The mount namespace of this process, made once, and small tmpfs mounts in it.
from test_backup_moved_block import setUpModule, small_filesystem  # noqa: E402,F401

CATALOG = "ZARNSAV.DIR"
CUT_LINE = b"001d\x1c\x6f\x8f"  # seven bytes of an entry line's fixed fields


def tree_of(ws, name, count, size=0):
    """count files F0000.TXT ...: short texts, or size random bytes each."""
    rng = random.Random(count)
    return ws.tree(name, {"F%04d.TXT" % i: rng.randbytes(size) if size else b"%d\n" % i * (i % 7 + 1)
                          for i in range(count)})


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def entry_names(lines):
    return [line["name"] for line in lines if not line["set_line"]]


def backup_plain(ws, cwd, drive, source):
    """zarnsav /G <source>: to the end without a terminal, drive A (or B) as it is."""
    return ws.run_plain(["zarnsav", "/G", drive, source], cwd=cwd, timeout=120)


class CatalogNeverLostSilently(z.TestCase):

    def test_read_only_catalog_and_full_disk_are_said_with_exit_code_1(self):
        ws = self.workspace()
        ws.map_drive("C", tree_of(ws, "src", 300))
        ro_cwd = ws.mkdir("ro")
        with open(os.path.join(ro_cwd, CATALOG), "wb") as f:
            f.write(b"000\0" + bytes(12) + b"\r\n")
        os.chmod(os.path.join(ro_cwd, CATALOG), 0o444)
        full_cwd = small_filesystem(self, ws.path("full"), 3)  # the log's page and two more
        # (directory, the text, its return code)
        cases = [(ro_cwd, "Error opening catalog file ZARNSAV.DIR", 5),
                 (full_cwd, "Error writing catalog file ZARNSAV.DIR", 112)]
        for cwd, text, code in cases:
            with self.subTest(text=text):
                before = read_bytes(os.path.join(cwd, CATALOG)) if os.path.exists(os.path.join(cwd, CATALOG)) else b""
                ws.insert("A", ws.virtual_floppy("disk-" + os.path.basename(cwd)))
                r = backup_plain(ws, cwd, "A:", "C:\\")
                out = r.stdout.decode("cp437", "replace")
                self.assertEqual(r.returncode, 1, out)
                self.assertIn("%s:%d" % (text, code), out)
                # Said before the statistics, which follow as usual.
                self.assertLess(out.index(text), out.index("files backed up"))
                log = read_bytes(os.path.join(cwd, "ZARNSAV.LOG")).decode("cp437")
                self.assertIn("%s::%d\r\n" % (text, code), log)
                self.assertIn("Backup finished", log)
                after = read_bytes(os.path.join(cwd, CATALOG))
                if code == 5:
                    self.assertEqual(after, before)
                else:
                    # What fitted: the set line and whole lines, then the
                    # first line that did not fit, cut; nothing after it.
                    self.assertEqual(len(after), 2 * 4096)
                    self.assertTrue(after.startswith(b"000\0"))

        # The lister says it too, and ends with 1 after the whole listing.
        media = [os.path.join(ws.path("disk-" + os.path.basename(ro_cwd)), "ZARNPACK.001")]
        list_cwd = ws.mkdir("list-cwd")
        with open(os.path.join(list_cwd, CATALOG), "wb") as f:
            f.write(b"")
        os.chmod(os.path.join(list_cwd, CATALOG), 0o444)
        code, t, lines = ri.list_set(ws, [os.path.dirname(media[0])])
        self.assertEqual(code, 1, t.text())
        self.assertIn("Error opening catalog file ZARNSAV.DIR:5", t.text())
        self.assertEqual(lines, [])

    def test_two_backups_at_once_into_one_directory(self):
        ws = self.workspace()
        ws.map_drive("C", tree_of(ws, "first", 120, size=1000))
        ws.map_drive("D", tree_of(ws, "second", 80))
        cwd = ws.mkdir("cwd")
        with open(os.path.join(cwd, CATALOG), "wb") as f:
            f.write(b"000\0" + bytes(12) + b"\r\n")
        # The first run holds the catalog while it waits for its second disk.
        first_disks = tb.floppies(ws, 2, capacity=100000)
        ws.insert("A", first_disks[0])
        first = ws.terminal(["zarnsav", "/G", "C:\\"], cwd=cwd)
        first.wait_for("Insert disk 002 in drive A: and press Return", timeout=60)
        # The second runs to its end meanwhile and waits for the catalog.
        second_disk = ws.virtual_floppy("second-disk")
        ws.insert("B", second_disk)
        second = subprocess.Popen(z._resolve(["zarnsav", "/G", "B:", "D:\\"]), cwd=cwd, env=ws.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        # Its 80 small files take well under the time given here; then it
        # can only be waiting for the catalog.
        archive = os.path.join(second_disk, "ZARNPACK.001")
        deadline = time.time() + 60
        while not os.path.exists(archive):
            self.assertLess(time.time(), deadline, "the second run did not start its disk")
            self.assertIsNone(second.poll(), "the second run ended early")
            time.sleep(0.05)
        time.sleep(3)
        self.assertIsNone(second.poll(), "the second run did not wait for the catalog")
        self.assertFalse([line for line in bs.read_catalog(os.path.join(cwd, CATALOG))
                          if line["name"].startswith("D:")])

        ws.insert("A", first_disks[1])
        first.send("Enter")
        self.assertEqual(first.wait_exit(60), 0, first.text())
        out, _ = second.communicate(timeout=60)
        self.assertEqual(second.returncode, 0, out.decode("cp437", "replace"))

        lines = bs.read_catalog(os.path.join(cwd, CATALOG))
        sets = [i for i, line in enumerate(lines) if line["set_line"]]
        self.assertEqual(len(sets), 3)  # the one there was, the first run's, the second's
        first_run, second_run = lines[sets[1] + 1:sets[2]], lines[sets[2] + 1:]
        # Each run's lines together, in the order of its entries (the root first).
        self.assertEqual(entry_names(first_run)[1:], ["C:\\F%04d.TXT" % i for i in range(120)])
        self.assertEqual(entry_names(second_run)[1:], ["D:\\F%04d.TXT" % i for i in range(80)])
        self.assertEqual({line["disk"] for line in second_run}, {"001"})
        self.assertEqual({line["disk"] for line in first_run}, {"001", "002"})

    def test_cut_last_line_is_ended_and_the_browser_shows_the_rest(self):
        ws = self.workspace()
        ws.map_drive("C", tree_of(ws, "src", 3))
        cwd = ws.mkdir("cwd")
        earlier = b"000\0\x1c\x6f\x8f\x6d" + bytes(8) + b"\r\n" + b"001d" + bytes(12) + b"C:\\OLD.TXT\r\n"
        with open(os.path.join(cwd, CATALOG), "wb") as f:
            f.write(earlier + CUT_LINE)
        ws.insert("A", ws.virtual_floppy("disk"))
        r = backup_plain(ws, cwd, "A:", "C:\\")
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))

        data = read_bytes(os.path.join(cwd, CATALOG))
        ended = earlier + CUT_LINE + b"\xff" * (16 - len(CUT_LINE)) + b"\r\n"
        self.assertTrue(data.startswith(ended + b"000\0"), data[:80])
        lines = bs.read_catalog(os.path.join(cwd, CATALOG))
        self.assertEqual(entry_names(lines[3:])[1:], ["C:\\F0000.TXT", "C:\\F0001.TXT", "C:\\F0002.TXT"])

        t = ws.terminal(["zarnview"], cwd=cwd)
        t.wait_for("Damaged lines of ZARNSAV.DIR not shown: 1")
        t.send("Enter")
        screen = t.wait_for("C:\\F0002.TXT")
        shown = [row[1:79] for row in screen[1:8]]
        self.assertIn("New Backup", shown[0])
        self.assertIn("C:\\OLD.TXT", shown[1])
        self.assertIn("New Backup", shown[2])
        self.assertEqual([row.split()[-1] for row in shown[4:7]],
                         ["C:\\F0000.TXT", "C:\\F0001.TXT", "C:\\F0002.TXT"])
        t.send("Escape")
        self.assertEqual(t.wait_exit(), 0)


if __name__ == "__main__":
    z.run_tests()
