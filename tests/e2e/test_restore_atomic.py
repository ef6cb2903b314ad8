"""End-to-end tests of what a restore never does to the files a user has:
every file is written into a new file beside its target and takes the
target's name only when it is whole, so a kill at any moment, a full disk,
a lying size, a CRC error, Abort or the end of input leave each old file
byte for byte as it was (or no file under a new file's name).

The full disk is a small tmpfs in a mount namespace of this test process
(made at the start; every program the tests start inherits it). Needs root
(CAP_SYS_ADMIN), as CI has."""

import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
from stream_writer import Stream, cut_disks, epoch, record  # noqa: E402

STAMP = (2021, 3, 14, 15, 9, 26)
MB = 1 << 20


def setUpModule():
    z.enter_private_mount_namespace()


small_filesystem = z.small_filesystem


def leftovers(folder):
    """The new file a killed run may leave: zlxxxxxx.$$$ (docs/restore.md)."""
    return sorted(n for n in os.listdir(folder) if n.lower().startswith("zl") and n.endswith(".$$$"))


def tree_of(folder):
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


class RestoreRun(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        self.work = self.ws.mkdir("work")

    def archive_disk(self, records, name="set"):
        """One directory disk holding the whole set; returns its path."""
        disk = self.ws.mkdir(name)
        content = cut_disks(records, [64 * MB])[0]
        path = os.path.join(disk, "ZARNPACK.001")
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (epoch(STAMP), epoch(STAMP)))
        return disk

    def zarnload(self, args, disk, out):
        self.ws.map_drive("A", disk)
        self.ws.map_drive("C", out)
        return [z.program("zarnload")] + args

    def log(self):
        with open(os.path.join(self.work, "ZARNLOAD.LOG"), "rb") as f:
            return f.read().decode("cp437")


class AtomicRestore(RestoreRun):

    def test_a_kill_at_any_moment_leaves_each_file_old_or_new(self):
        rng = random.Random(2126)
        old = {"BIG.BIN": rng.randbytes(3 * MB), "SMALL.TXT": b"old small\n" * 40,
               "MID.BIN": rng.randbytes(300000), "KEEP.TXT": b"not in the set\n"}
        new = {"BIG.BIN": rng.randbytes(4 * MB + 123), "SMALL.TXT": b"new small\n" * 30,
               "MID.BIN": rng.randbytes(200000), "FRESH.BIN": rng.randbytes(2 * MB),
               "TINY.TXT": b"t"}
        s = Stream()
        for name in ["SMALL.TXT", "BIG.BIN", "FRESH.BIN", "MID.BIN", "TINY.TXT"]:
            s.add_file("C:\\K\\" + name, new[name])
        disk = self.archive_disk(s.end().records)
        out = self.ws.mkdir("out")
        folder = os.path.join(out, "K")
        args = self.zarnload(["/G", "/W"], disk, out)

        def put_old():
            subprocess.run(["rm", "-rf", folder], check=True)
            self.ws.tree("out/K", old)

        # A whole run first: how long one takes, and what it gives.
        put_old()
        began = time.monotonic()
        r = subprocess.run(args, cwd=self.work, env=self.ws.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        whole = time.monotonic() - began
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree_of(folder), dict(old, **new))

        seen = {"old": 0, "new": 0}
        for trial in range(24):
            put_old()
            p = subprocess.Popen(args, cwd=self.work, env=self.ws.env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.0, whole * 1.1))
            p.send_signal(signal.SIGKILL)
            p.wait()
            found = tree_of(folder)
            # A kill between naming the new file and moving it over the old one
            # leaves it under its own name: whole, and at most one.
            left = leftovers(folder)
            self.assertLessEqual(len(left), 1, "trial %d: %s" % (trial, left))
            for name in left:
                self.assertIn(found.pop(name), list(new.values()), "trial %d: %s is not whole" % (trial, name))
            for name, data in found.items():
                wanted = [old.get(name), new.get(name)]
                self.assertTrue(data in wanted, "trial %d: %s is neither old nor new (%d bytes)" %
                                (trial, name, len(data)))
                if name in old and name in new:
                    seen["old" if data == old[name] else "new"] += 1
            for name in old:
                self.assertIn(name, found, "trial %d: %s is gone" % (trial, name))
        # The kills fell both before and after files were replaced.
        self.assertGreater(seen["old"], 0)
        self.assertGreater(seen["new"], 0)

    def test_a_full_disk_leaves_the_old_file_and_no_new_one(self):
        rng = random.Random(7)
        new_big = rng.randbytes(6 * MB)
        s = Stream()
        s.add_file("C:\\F\\BIG.BIN", new_big)
        s.add_file("C:\\F\\AFTER.TXT", b"restored after the full disk\n")
        disk = self.archive_disk(s.end().records)
        out = small_filesystem(self, self.ws.path("small"), 1024)  # 4 MB
        old_big = rng.randbytes(3 * MB)
        self.ws.tree("small/F", {"BIG.BIN": old_big})
        r = subprocess.run(self.zarnload(["/G", "/W"], disk, out), cwd=self.work, env=self.ws.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
        self.assertEqual(r.returncode, 2)
        self.assertIn("C:\\F\\BIG.BIN Write error", self.log())
        self.assertEqual(tree_of(os.path.join(out, "F")),
                         {"BIG.BIN": old_big, "AFTER.TXT": b"restored after the full disk\n"})

    def test_a_lying_size_reserves_nothing_and_restores_what_came(self):
        """A header that claims 4 GB and carries 5 bytes, over a 5 MB file on a
        disk of 8 MB: no gigabytes reserved, the 5 bytes restored."""
        s = Stream()
        s.add_file("C:\\L\\LIAR.BIN", b"12345")
        records = s.end().records
        payload = bytearray(records[0][6:])
        # The entry header's size field, the first u32 after the record header.
        self.assertEqual(int.from_bytes(payload[0:4], "little"), 5)
        payload[0:4] = (0xFFFFFFF0).to_bytes(4, "little")
        records[0] = record(records[0][5], bytes(payload), True)
        disk = self.archive_disk(records)
        out = small_filesystem(self, self.ws.path("small"), 2048)  # 8 MB
        self.ws.tree("small/L", {"LIAR.BIN": b"o" * (5 * MB)})
        r = subprocess.run(self.zarnload(["/G", "/W"], disk, out), cwd=self.work, env=self.ws.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
        self.assertEqual(r.returncode, 0, self.log())
        self.assertEqual(tree_of(os.path.join(out, "L")), {"LIAR.BIN": b"12345"})

    def test_a_crc_error_keeps_the_old_file(self):
        # Each data CRC travels in the header of the entry that follows.
        stream = Stream()
        stream.add_file("C:\\R\\BAD.TXT", b"damaged new text")
        stream.data_crc ^= 0x5555
        stream.add_file("C:\\R\\NEWBAD.TXT", b"damaged new file")
        stream.data_crc ^= 0x5555
        stream.add_file("C:\\R\\GOOD.TXT", b"good")
        disk = self.archive_disk(stream.end().records)
        out = self.ws.mkdir("out")
        self.ws.tree("out/R", {"BAD.TXT": b"the old text"})
        r = subprocess.run(self.zarnload(["/G", "/W"], disk, out), cwd=self.work, env=self.ws.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("C:\\R\\BAD.TXT CRC error", self.log())
        self.assertIn("C:\\R\\NEWBAD.TXT CRC error", self.log())
        self.assertEqual(tree_of(os.path.join(out, "R")), {"BAD.TXT": b"the old text", "GOOD.TXT": b"good"})


class DriveBeingRead(RestoreRun):

    def test_an_entry_on_the_drive_being_read_is_refused(self):
        """A set holding A:\\ZARNPACK.001, restored from drive A with /G /W:
        the archive file is not touched, every other entry restores."""
        s = Stream()
        s.add_file("C:\\D\\BEFORE.TXT", b"before")
        s.add_file("A:\\ZARNPACK.001", b"twenty bytes of junk")
        s.add_file("a:\\OTHER.TXT", b"also on drive A")
        s.add_file("C:\\D\\AFTER.TXT", b"after")
        disk = self.archive_disk(s.end().records)
        with open(os.path.join(disk, "ZARNPACK.001"), "rb") as f:
            archive = f.read()
        out = self.ws.mkdir("out")
        r = subprocess.run(self.zarnload(["/G", "/W"], disk, out), cwd=self.work, env=self.ws.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(tree_of(disk), {"ZARNPACK.001": archive})
        self.assertEqual(tree_of(os.path.join(out, "D")), {"BEFORE.TXT": b"before", "AFTER.TXT": b"after"})
        log = self.log()
        self.assertIn("A:\\ZARNPACK.001 Not restored: on the drive being read", log)
        self.assertIn("a:\\OTHER.TXT Not restored: on the drive being read", log)
        # Verifying reads only: allowed there.
        r = subprocess.run(self.zarnload(["/G", "/V", "A:\\ZARNPACK.001"], disk, out), cwd=self.work,
                           env=self.ws.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        self.assertIn("A:\\ZARNPACK.001 Verify error", self.log())


class AbortAtAPrompt(RestoreRun):
    """Abort, or the end of input, at an error prompt in the middle of an
    entry: the entry is "Incomplete file", its new file removed, the old file
    as it was."""

    def damaged_set(self):
        s = Stream()
        s.add_file("C:\\P\\OLD.BIN", bytes(i % 251 for i in range(90000)))
        content = bytearray(cut_disks(s.end().records, [64 * MB])[0])
        content[len(content) // 2] ^= 0xFF  # a data block in the middle of the file
        disk = self.ws.mkdir("set")
        with open(os.path.join(disk, "ZARNPACK.001"), "wb") as f:
            f.write(bytes(content))
        return disk

    def check_untouched(self, out):
        self.assertIn("C:\\P\\OLD.BIN Incomplete file", self.log())
        self.assertEqual(tree_of(os.path.join(out, "P")), {"OLD.BIN": b"the old file"})

    def test_abort(self):
        disk = self.damaged_set()
        out = self.ws.mkdir("out")
        self.ws.tree("out/P", {"OLD.BIN": b"the old file"})
        self.ws.map_drive("C", out)
        self.ws.map_drive("A", disk)
        t = self.ws.terminal(["zarnload", "/G", "/W"], cwd=self.work)
        t.wait_for("Abort")
        t.type("a")
        self.assertEqual(t.wait_exit(), 3, t.text())
        self.check_untouched(out)

    def test_end_of_input(self):
        disk = self.damaged_set()
        out = self.ws.mkdir("out")
        self.ws.tree("out/P", {"OLD.BIN": b"the old file"})
        r = subprocess.run(self.zarnload(["/G", "/W"], disk, out), cwd=self.work, env=self.ws.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.check_untouched(out)


if __name__ == "__main__":
    z.run_tests()
