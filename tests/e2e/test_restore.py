"""End-to-end tests of zarnload on archive disks built here.

The sets come from stream_writer (stored records with correct CRCs, cut
into data blocks and spread over file-mode disks or raw images); the tests
drive zarnload in a terminal, swap disks when it asks, answer its
prompts, and check the restored files, the screen, the log and the exit code.
"""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

# ---------------------------------------------------------------- the sets

from backup_stream import read_catalog  # noqa: E402
from stream_writer import (  # noqa: E402
    PASSWORD_KEY, PASSWORD_SUBSTITUTE, Stream, block_offsets, cut_disks, epoch, fdate, ftime, record)
from stream_writer import raw_images as raw_images_of  # noqa: E402

STAMP = (2021, 3, 14, 15, 9, 26)       # set stamp of the sets made here
ENTRY_STAMP = (2020, 5, 17, 10, 20, 30)  # last-write time of backed-up entries


# ---------------------------------------------------------------- helpers

class Restore(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        self.out = self.ws.mkdir("out")
        self.ws.map_drive("C", self.out)
        self.work = self.ws.mkdir("work")   # current directory: log, /A and /C targets

    def make_set(self, disks, name="set", base="ZARNPACK", stamp=STAMP, number_from=1):
        """Virtual floppies holding the archive files; returns their paths."""
        paths = []
        for i, content in enumerate(disks):
            p = self.ws.virtual_floppy("%s%d" % (name, i + 1), capacity=4 * 1024 * 1024)
            f = os.path.join(p, "%s.%03d" % (base, number_from + i))
            with open(f, "wb") as fh:
                fh.write(content)
            t = epoch(stamp)
            os.utime(f, (t, t))
            paths.append(p)
        return paths

    def start(self, args, disk=None, env=None):
        # Drive A is a link from the start, so that disks can be swapped.
        if disk is not None:
            self.ws.insert("A", disk)
        else:
            self.ws.eject("A")
        return self.ws.terminal(["zarnload"] + args, cwd=self.work, env=env)

    def answer(self, t, prompt, key):
        t.wait_for(prompt)
        if key == "\r":
            t.send("Enter")
        else:
            t.type(key)
        time.sleep(0.1)

    def insert_and_go(self, t, disk, asked):
        t.wait_for("Insert disk %03d" % asked)
        self.ws.insert("A", disk)
        t.send("Enter")
        time.sleep(0.1)

    def damaged(self, content, at, xor=0xFF):
        b = bytearray(content)
        b[at] ^= xor
        return bytes(b)

    def log(self):
        with open(os.path.join(self.work, "ZARNLOAD.LOG"), "rb") as f:
            return f.read().decode("cp437")

    def read_out(self, rel):
        with open(os.path.join(self.out, rel), "rb") as f:
            return f.read()

    def run_through(self, t, disks, answers=()):
        """Answers every disk prompt with the next disk, then the answers."""
        for number, d in enumerate(disks, 1):
            t.wait_for("Insert disk %03d" % number)
            self.ws.insert("A", d)
            t.send("Enter")
            time.sleep(0.1)
        for a in answers:
            t.type(a)
        return t.wait_exit()


def sample_stream():
    s = Stream()
    s.add_dir("C:\\DATA")
    s.add_file("C:\\DATA\\A.TXT", b"hello world\r\n")
    s.add_file("C:\\DATA\\BIG.BIN", bytes((i * 7) & 0xFF for i in range(100000)))
    s.add_file("C:\\DATA\\EMPTY.TXT", b"")
    s.add_file("C:\\DATA\\SUB\\C.TXT", b"deep")
    return s.end()


# ---------------------------------------------------------------- tests

class Basic(Restore):

    def test_restore_to_mapped_drive(self):
        disks = self.make_set(cut_disks(sample_stream().records, [40000]))
        self.assertEqual(len(disks), 3)
        t = self.start([])
        code = self.run_through(t, disks)
        self.assertEqual(code, 0, t.text())
        self.assertEqual(self.read_out("DATA/A.TXT"), b"hello world\r\n")
        self.assertEqual(self.read_out("DATA/BIG.BIN"), bytes((i * 7) & 0xFF for i in range(100000)))
        self.assertEqual(self.read_out("DATA/EMPTY.TXT"), b"")
        self.assertEqual(self.read_out("DATA/SUB/C.TXT"), b"deep")
        st = os.stat(os.path.join(self.out, "DATA/A.TXT"))
        self.assertEqual(int(st.st_mtime), epoch(ENTRY_STAMP))
        self.assertIn("Restored OK", t.text())
        log = self.log()
        self.assertIn("Restore started", log)
        self.assertIn("Restore finished", log)


class Verify(Restore):

    def test_verify_ok_then_errors(self):
        stream = Stream()
        stream.add_file("C:\\V\\SAME.TXT", b"same")
        stream.add_file("C:\\V\\DIFF.TXT", b"backed up")
        stream.add_file("C:\\V\\GONE.TXT", b"gone")
        disks = self.make_set(cut_disks(stream.end().records, [100000]))
        os.makedirs(os.path.join(self.out, "V"))
        for name, data in (("SAME.TXT", b"same"), ("DIFF.TXT", b"changed!!")):
            with open(os.path.join(self.out, "V", name), "wb") as f:
                f.write(data)
        t = self.start(["/V", "/G"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 2, t.text())
        text = t.text()
        self.assertIn("Verified OK", text)
        self.assertIn("Verify error", text)
        self.assertIn("Not found", text)
        self.assertIn("2 Verify errors", text)
        log = self.log()
        self.assertIn("C:\\V\\DIFF.TXT Verify error", log)
        self.assertIn("C:\\V\\GONE.TXT Not found::2", log)
        self.assertIn("2 Verify errors", log)
        with open(os.path.join(self.out, "V", "DIFF.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"changed!!")

    def test_verify_all_equal_exits_0(self):
        stream = Stream()
        stream.add_file("C:\\V\\SAME.TXT", b"same")
        disks = self.make_set(cut_disks(stream.end().records, [100000]))
        os.makedirs(os.path.join(self.out, "V"))
        with open(os.path.join(self.out, "V", "SAME.TXT"), "wb") as f:
            f.write(b"same")
        t = self.start(["/V", "/G"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 0, t.text())
        self.assertIn("Verified OK", t.text())


class Selection(Restore):

    def test_no_matching_name_exits_4(self):
        disks = self.make_set(cut_disks(sample_stream().records, [200000]))
        t = self.start(["/G", "*.XYZ"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 4, t.text())
        self.assertIn("Skipped", t.text())
        self.assertFalse(os.path.exists(os.path.join(self.out, "DATA", "A.TXT")))

    def test_all_to_subdirectories_and_current_directory(self):
        stream = Stream()
        stream.add_dir("C:\\DATA")
        stream.add_file("C:\\DATA\\X\\ONE.TXT", b"one")
        stream.add_file("C:\\..\\ESCAPE.TXT", b"no")
        disks = self.make_set(cut_disks(stream.end().records, [100000]))
        t = self.start(["/A", "/G"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 2, t.text())  # the ".." name is refused
        with open(os.path.join(self.work, "DATA", "X", "ONE.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"one")
        self.assertFalse(os.path.exists(os.path.join(self.ws.root, "ESCAPE.TXT")))
        self.assertIn("(C:\\) ..\\ESCAPE.TXT Invalid path", self.log())

        # With /C too: a name with ".." is refused whatever part of it is used.
        t = self.start(["/C", "/G", "*.TXT"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 2, t.text())
        with open(os.path.join(self.work, "ONE.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"one")
        self.assertFalse(os.path.exists(os.path.join(self.work, "ESCAPE.TXT")))
        self.assertIn("(C:\\..\\) ESCAPE.TXT Invalid path", self.log())

    def test_existing_file_refused_then_overwritten(self):
        stream = Stream()
        stream.add_file("C:\\A.TXT", b"from backup")
        disks = self.make_set(cut_disks(stream.end().records, [100000]))
        path = os.path.join(self.out, "A.TXT")
        with open(path, "wb") as f:
            f.write(b"newer")
        later = epoch((2023, 1, 1, 0, 0, 0))
        os.utime(path, (later, later))
        t = self.start(["/G"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertIn("File exists", t.text())
        self.assertIn("C:\\A.TXT File exists::110", self.log())
        t = self.start(["/G", "/W0"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 2, t.text())   # more recent: W0 refuses
        t = self.start(["/G", "/W"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 0, t.text())
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"from backup")


class StoredNames(Restore):
    """Names in a set are outside input: a name with a ".." component, a
    drive inside it or a control character is refused in every mode, with
    either separator; names with empty and "." components restore to their
    plain form."""

    REFUSED = ["C:\\X/../../UP.TXT", "C:\\DIR\\../../F", "C:\\A\\D:X.TXT", "C:\\CTL\\A\nB.TXT"]

    def setUp(self):
        super().setUp()
        # Deep enough that a name escaping the working directory still
        # lands inside the workspace.
        self.work = self.ws.mkdir("deep/er/work")
        self.victims = {self.ws.path("deep", "UP.TXT"): b"victim up",
                        self.ws.path("deep", "F"): b"victim f",
                        os.path.join(self.out, "tmp", "ABS.TXT"): b"victim abs"}
        for path, content in self.victims.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        s = Stream()
        s.add_file("C:\\OK\\FINE.TXT", b"fine")
        for name in self.REFUSED:
            s.add_file(name, b"overwritten")
        s.add_file("C:/tmp/ABS.TXT", b"abs")
        s.add_file("C:\\SRC\\\\X.C", b"x.c")
        s.add_file("C:\\SRC\\.\\Y.C", b"y.c")
        self.disk = self.make_set(cut_disks(s.end().records, [1 << 20]))[0]

    def run_mode(self, options):
        log = os.path.join(self.work, "ZARNLOAD.LOG")
        if os.path.exists(log):
            os.remove(log)
        t = self.start(["/G"] + options, disk=self.disk)
        code = t.wait_exit()
        return code, t.text(), self.log()

    def assert_victims_untouched(self):
        for path, content in self.victims.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content, path)

    def assert_refused(self, log, prefix):
        for name in self.REFUSED:
            shown = name.replace("\n", "?")
            cut = prefix(shown)
            self.assertIn(cut + " Invalid path", log)
        self.assertNotIn("\n" + "B.TXT", log)   # no raw control character in the log

    def test_all_to_subdirectories(self):
        code, text, log = self.run_mode(["/A", "/W"])
        self.assertEqual(code, 2, text)
        self.assert_refused(log, lambda n: "(C:\\) " + n[3:])
        self.assert_victims_untouched()
        self.assertEqual(files_below(self.work), {"OK/FINE.TXT": b"fine", "tmp/ABS.TXT": b"abs",
                                             "SRC/X.C": b"x.c", "SRC/Y.C": b"y.c"})

    def test_current_directory(self):
        code, text, log = self.run_mode(["/C", "/W"])
        self.assertEqual(code, 2, text)
        self.assertIn("(C:\\DIR\\../../) F Invalid path", log)
        self.assert_victims_untouched()
        self.assertEqual(files_below(self.work), {"FINE.TXT": b"fine", "ABS.TXT": b"abs",
                                             "X.C": b"x.c", "Y.C": b"y.c"})

    def test_stored_place_and_verify(self):
        code, text, log = self.run_mode(["/V"])
        self.assertEqual(code, 2, text)
        self.assert_refused(log, lambda n: n)
        self.assertNotIn("UP.TXT Not found", log)
        code, text, log = self.run_mode(["/W"])
        self.assertEqual(code, 2, text)
        self.assert_refused(log, lambda n: n)
        # A usable name goes to its stored place on its drive.
        self.assertEqual(files_below(self.out), {"OK/FINE.TXT": b"fine", "tmp/ABS.TXT": b"abs",
                                            "SRC/X.C": b"x.c", "SRC/Y.C": b"y.c"})
        del self.victims[os.path.join(self.out, "tmp", "ABS.TXT")]
        self.assert_victims_untouched()

    def test_pattern_matches_the_plain_name(self):
        code, text, _ = self.run_mode(["/A", "C:\\SRC\\X.C"])
        self.assertEqual(code, 0, text)
        self.assertEqual(files_below(self.work), {"SRC/X.C": b"x.c"})


def files_below(root):
    """Every file below root but the log, as {relative path: bytes}."""
    out = {}
    for base, _, files in os.walk(root):
        for name in files:
            p = os.path.join(base, name)
            if name != "ZARNLOAD.LOG":
                with open(p, "rb") as f:
                    out[os.path.relpath(p, root)] = f.read()
    return out


RAW_TRACK, RAW_SECTOR, RAW_TRACKS = 9216, 512, 160


def raw_images(records, stamp=STAMP):
    """1.44 MB floppy images in raw mode: volume header in sector 1, one
    block per logical track, the last in sectors 2 to 18 of track 0."""
    return raw_images_of(records, stamp)


class Raw(Restore):

    def test_raw_disk_is_read_by_tracks(self):
        stream = Stream()
        stream.add_file("C:\\RAW\\R.BIN", bytes(i * 3 & 0xFF for i in range(30000)))
        image = self.ws.image_floppy("raw.img")
        with open(image, "wb") as f:
            f.write(raw_images(stream.end().records)[0])
        t = self.start(["/G"], disk=image)
        self.assertEqual(t.wait_exit(), 0, t.text())
        with open(os.path.join(self.out, "RAW", "R.BIN"), "rb") as f:
            self.assertEqual(f.read(), bytes(i * 3 & 0xFF for i in range(30000)))
        self.assertIn("ZARNSAV disk no 001 - Dated 14/Mar/2021 15:09:26", t.text())

    def test_full_raw_disk_ends_in_track_zero(self):
        data = bytes((i * 5 + (i >> 11)) & 0xFF for i in range(1480000))
        stream = Stream()
        stream.add_file("C:\\RAW\\FULL.BIN", data)
        images = raw_images(stream.end().records)
        self.assertEqual(len(images), 2)
        paths = []
        for i, content in enumerate(images):
            p = self.ws.image_floppy("raw%d.img" % (i + 1))
            with open(p, "wb") as f:
                f.write(content)
            paths.append(p)
        t = self.start([])
        code = self.run_through(t, paths)
        self.assertEqual(code, 0, t.text())
        with open(os.path.join(self.out, "RAW", "FULL.BIN"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_raw_only_refuses_a_file_disk(self):
        disks = self.make_set(cut_disks(sample_stream().records, [1 << 20]))
        t = self.start(["/G", "/R"], disk=disks[0])
        t.wait_for("Not an ZARNSAV disk")
        t.send("C-c")


class Resync(Restore):
    """After a skipped block the record that begins at the next block's
    first_record is read whole, as the lister reads it, even when it runs on
    into the blocks after it."""

    def spanning_set(self):
        """A raw set: A.BIN fills blocks; the header record of B.BIN begins
        in the block after the one to damage and ends in the block after
        that. Returns (records, data of B and C, index of the block to damage)."""
        b_data = bytes((i * 11 + 5) & 0xFF for i in range(12000))
        c_data = b"after the span\r\n"
        data_room = RAW_TRACK - 6
        for size in range(30000, 60000):
            s = Stream()
            s.add_file("C:\\RS\\A.BIN", bytes(i & 0x7F for i in range(size)))
            a_bytes = sum(len(r) for r in s.records)
            a_last = len(s.records[-1])
            block, into = divmod(a_bytes, data_room)
            # B's header (8192 bytes) starts `into` bytes into a block and
            # runs into the next; A's last record starts in the block before.
            if into > data_room - 8192 and a_last > into and block >= 2:
                s.add_file("C:\\RS\\B.BIN", b_data)
                s.add_file("C:\\RS\\C.TXT", c_data)
                return s.end().records, b_data, c_data, block - 1
        raise AssertionError("no size gives the layout")

    def test_record_at_first_record_survives_a_skip(self):
        records, b_data, c_data, damaged = self.spanning_set()
        image = bytearray(raw_images(records)[0])
        image[(damaged + 1) * RAW_TRACK + 3000] ^= 0x5A   # data of logical track damaged + 1
        path = self.ws.image_floppy("span.img")
        with open(path, "wb") as f:
            f.write(image)

        t = self.start(["/G"], disk=path)
        self.answer(t, "Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy", "s")
        self.assertEqual(t.wait_exit(), 2, t.text())   # A.BIN lost its tail
        self.assertEqual(self.read_out("RS/B.BIN"), b_data)
        self.assertEqual(self.read_out("RS/C.TXT"), c_data)

        # The lister reads the same set the same way.
        cwd = self.ws.mkdir("list")
        self.ws.insert("A", path)
        t = self.ws.terminal(["zarnlist"], cwd=cwd)
        t.wait_for("Insert disk 001")
        t.send("Enter")
        self.answer(t, "Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy", "s")
        self.assertEqual(t.wait_exit(), 0, t.text())
        listed = [line["name"] for line in read_catalog(os.path.join(cwd, "ZARNSAV.DIR"))
                  if not line["set_line"]]
        self.assertEqual(listed, ["C:\\RS\\A.BIN", "C:\\RS\\B.BIN", "C:\\RS\\C.TXT"])


class Full(Restore):

    def test_full_target_disk_leaves_no_partial_file(self):
        small = self.ws.virtual_floppy("small", capacity=40 * 1024)
        self.ws.map_drive("D", small)
        stream = Stream()
        stream.add_file("D:\\BIG.BIN", bytes(i & 0xFF for i in range(200000)))
        stream.add_file("D:\\SMALL.TXT", b"fits")
        disks = self.make_set(cut_disks(stream.end().records, [1 << 20]))
        t = self.start(["/G"], disk=disks[0])
        self.assertEqual(t.wait_exit(), 2, t.text())
        log = self.log()
        self.assertTrue("D:\\BIG.BIN Write error" in log or "D:\\BIG.BIN Disk full" in log, log)
        self.assertFalse(os.path.exists(os.path.join(small, "BIG.BIN")))
        with open(os.path.join(small, "SMALL.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"fits")


class Disks(Restore):

    def two_disk_set(self):
        stream = Stream()
        stream.add_file("C:\\S\\BIG.BIN", bytes(i & 0xFF for i in range(70000)))
        stream.add_file("C:\\S\\LAST.TXT", b"last")
        return stream.end().records

    def test_out_of_order_and_restart(self):
        disks = self.make_set(cut_disks(self.two_disk_set(), [40000]))
        self.assertEqual(len(disks), 2)
        t = self.start([])
        self.insert_and_go(t, disks[1], 1)
        t.wait_for("Disk out of sequence")
        t.wait_for("or R to restart from this disk")
        self.ws.insert("A", disks[0])
        t.send("Enter")
        self.insert_and_go(t, disks[1], 2)
        self.assertEqual(t.wait_exit(), 0, t.text())
        with open(os.path.join(self.out, "S", "LAST.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"last")

    def test_other_set_and_restart_from_disk_2(self):
        records = self.two_disk_set()
        disks = self.make_set(cut_disks(records, [40000]))
        other = self.make_set(cut_disks(records, [40000]), name="other", stamp=(2022, 1, 2, 3, 4, 6))
        t = self.start([])
        self.insert_and_go(t, disks[0], 1)
        self.insert_and_go(t, other[1], 2)
        t.wait_for("Wrong ZARNSAV set")
        t.type("r")                       # restart from this disk: disk 2 of the other set
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertIn("Incomplete file", t.text())   # BIG.BIN lost its second half
        self.assertFalse(os.path.exists(os.path.join(self.out, "S", "BIG.BIN")))
        with open(os.path.join(self.out, "S", "LAST.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"last")

    def test_missing_middle_disk(self):
        stream = Stream()
        stream.add_file("C:\\M\\SPAN.BIN", bytes(i % 251 for i in range(100000)))
        stream.add_file("C:\\M\\AFTER.TXT", b"after")
        disks = self.make_set(cut_disks(stream.end().records, [40000]))
        self.assertEqual(len(disks), 3)
        t = self.start([])
        self.insert_and_go(t, disks[0], 1)
        self.insert_and_go(t, disks[2], 2)
        t.wait_for("Disk out of sequence")
        t.type("r")
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertIn("Incomplete file", t.text())
        self.assertIn("C:\\M\\SPAN.BIN Incomplete file", self.log())
        self.assertIn("Entries may be lost before C:\\M\\AFTER.TXT", self.log())
        with open(os.path.join(self.out, "M", "AFTER.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"after")

    def test_header_split_across_disk_end(self):
        stream = Stream()
        stream.add_file("C:\\H\\ONE.TXT", b"1" * 100)
        stream.add_file("C:\\H\\TWO.TXT", b"2" * 100)
        records = stream.end().records
        # The second record's header: 2 bytes on disk 1, 4 on disk 2.
        capacity = 6 + len(records[0]) + 2
        disks = self.make_set(cut_disks(records, [capacity, 100000]))
        self.assertEqual(len(disks), 2)
        t = self.start([])
        self.insert_and_go(t, disks[0], 1)
        self.insert_and_go(t, disks[1], 2)
        self.assertEqual(t.wait_exit(), 0, t.text())
        with open(os.path.join(self.out, "H", "TWO.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"2" * 100)


class Damage(Restore):

    def set_with_blocks(self):
        stream = Stream()
        stream.add_file("C:\\D\\FIRST.BIN", bytes(i & 0x7F for i in range(100000)))
        stream.add_file("C:\\D\\SECOND.TXT", b"second")
        return cut_disks(stream.end().records, [1 << 20])[0]

    def test_damaged_block_abort(self):
        content = self.set_with_blocks()
        disks = self.make_set([self.damaged(content, 1000)])
        t = self.start(["/G"], disk=disks[0])
        self.answer(t, "Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy", "a")
        self.assertEqual(t.wait_exit(), 3, t.text())
        log = self.log()
        self.assertIn("001:Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy - a", log)
        self.assertIn("Floppy disk read - Aborted", log)

    def test_damaged_block_skip_file(self):
        content = self.set_with_blocks()
        disks = self.make_set([self.damaged(content, 40000)])   # the second block
        t = self.start(["/G"], disk=disks[0])
        self.answer(t, "Floppy CRC error", "s")
        self.assertEqual(t.wait_exit(), 2, t.text())
        log = self.log()
        # FIRST.BIN lost the rest of its data: said, and not kept.
        self.assertIn("C:\\D\\FIRST.BIN Incomplete file", log)
        self.assertIn("Entries may be lost before C:\\D\\SECOND.TXT", log)
        self.assertFalse(os.path.exists(os.path.join(self.out, "D", "FIRST.BIN")))
        with open(os.path.join(self.out, "D", "SECOND.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"second")
        self.assertIn("1 Block errors", t.text())
        self.assertNotIn("CRC errors", t.text())

    def test_short_block_next_floppy(self):
        content = self.set_with_blocks()
        b = bytearray(content)
        struct.pack_into("<H", b, 2, 100)   # data_length no longer matches
        disks = self.make_set([bytes(b)])
        t = self.start(["/G"], disk=disks[0])
        self.answer(t, "Floppy read error - Abort, Retry, Skip file, Next floppy", "n")
        t.wait_for("Insert disk 002")
        self.assertIn("001:Floppy read error - Abort, Retry, Skip file, Next floppy - n", self.log())
        t.send("C-c")

    def test_damaged_record_header(self):
        stream = Stream()
        stream.add_file("C:\\R\\A.TXT", b"a")
        records = stream.end().records
        records[0] = records[0][:4] + b"\x99" + records[0][5:]   # marker
        disks = self.make_set(cut_disks(records, [100000]))
        t = self.start(["/G"], disk=disks[0])
        self.answer(t, "Invalid data block - Abort, Skip to next file, Next floppy", "a")
        self.assertEqual(t.wait_exit(), 3, t.text())
        self.assertIn("Invalid data block - Aborted", self.log())

    def test_damaged_compressed_record(self):
        stream = Stream()
        stream.add_file("C:\\X\\A.TXT", b"plain")
        head = stream._header(5, "C:\\X\\B.TXT", fdate(*ENTRY_STAMP[:3]), ftime(*ENTRY_STAMP[3:]))
        stream.records.append(record(ord("x"), head + b"\x07garbage", True))
        stream.data_crc = 0
        disks = self.make_set(cut_disks(stream.end().records, [100000]))
        t = self.start(["/G"], disk=disks[0])
        self.answer(t, "Decompression error - Abort, Skip to next file, Next floppy", "a")
        self.assertEqual(t.wait_exit(), 3, t.text())
        self.assertIn("Decompression error - Aborted", self.log())
        # A.TXT's data CRC was in the damaged header: never checked, so the
        # file does not take its name.
        self.assertIn("A.TXT Incomplete file", self.log())
        self.assertEqual(os.listdir(os.path.join(self.out, "X")), [])


class DataLoss(Restore):
    """Damage that costs data ends with exit code 2: an entry cut short is
    named "Incomplete file" and not kept, the place where entries may be lost
    is named, and every block given up counts as a block error. Entries that
    come back whole after an Ignore keep exit code 0."""

    def one_disk_set(self):
        s = Stream()
        s.add_file("C:\\L\\P.BIN", bytes(i % 249 for i in range(70000)))
        s.add_file("C:\\L\\Q.TXT", b"q" * 100)
        s.add_file("C:\\L\\R.TXT", b"r" * 100)
        content = cut_disks(s.end().records, [1 << 20])[0]
        self.assertEqual(len(block_offsets(content)), 3)
        return content

    def restore_damaged(self, content, prompt, key):
        """Restores a one-disk set answering the prompt with key: (exit code,
        screen, log)."""
        t = self.start(["/G"], disk=self.make_set([bytes(content)])[0])
        self.answer(t, prompt, key)
        code = t.wait_exit()
        return code, t.text(), self.log()

    def test_skip_file_in_the_last_block_of_the_set(self):
        content = self.one_disk_set()
        damaged = self.damaged(content, len(content) - 20)   # R.TXT's data
        code, text, log = self.restore_damaged(damaged, "Floppy CRC error", "s")
        self.assertEqual(code, 2, text)
        self.assertIn("C:\\L\\P.BIN Incomplete file", log)
        self.assertIn("Entries may be lost at the end of the set", log)
        self.assertIn("Entries may be lost at the end of the set", text)
        self.assertIn("1 Block errors", log)
        self.assertEqual(os.listdir(os.path.join(self.out, "L")), [])

    def test_read_error_answered_with_skip_is_counted(self):
        content = bytearray(self.one_disk_set())
        struct.pack_into("<H", content, 32768 + 2, 100)   # the second block's data_length
        code, text, log = self.restore_damaged(
            content, "Floppy read error - Abort, Retry, Skip file, Next floppy", "s")
        self.assertEqual(code, 2, text)
        self.assertIn("1 Block errors", log)
        self.assertIn("C:\\L\\P.BIN Incomplete file", log)
        self.assertEqual(self.read_out("L/R.TXT"), b"r" * 100)

    def test_next_floppy_gives_up_the_rest_of_the_disk(self):
        s = Stream()
        s.add_file("C:\\N\\A.TXT", b"a" * 100)
        s.add_file("C:\\N\\B.BIN", bytes(i % 251 for i in range(60000)))
        s.add_file("C:\\N\\C.TXT", b"c" * 100)
        disks = cut_disks(s.end().records, [40000])
        self.assertEqual([len(block_offsets(d)) for d in disks], [2, 1])
        first = bytearray(disks[0])
        struct.pack_into("<H", first, 2, 100)   # the first block cannot be read
        media = self.make_set([bytes(first), disks[1]])
        t = self.start([])
        self.insert_and_go(t, media[0], 1)
        self.answer(t, "Floppy read error - Abort, Retry, Skip file, Next floppy", "n")
        self.insert_and_go(t, media[1], 2)
        code, text, log = t.wait_exit(), t.text(), self.log()
        self.assertEqual(code, 2, text)   # A.TXT and B.BIN are lost, unnamed before
        self.assertIn("Entries may be lost before C:\\N\\C.TXT", log)
        self.assertIn("2 Block errors", log)   # both blocks of disk 1
        self.assertEqual(os.listdir(os.path.join(self.out, "N")), ["C.TXT"])

    def test_ignored_crc_error_with_whole_entries_keeps_exit_0(self):
        content = bytearray(self.one_disk_set())
        content[32768] ^= 0x01   # the second block's stored CRC, not its data
        code, text, log = self.restore_damaged(content, "Floppy CRC error", "i")
        self.assertEqual(code, 0, text)
        self.assertIn("1 Block errors", log)
        self.assertNotIn("Incomplete", log)
        self.assertNotIn("Entries may be lost", log)
        self.assertEqual(self.read_out("L/P.BIN"), bytes(i % 249 for i in range(70000)))


class Password(Restore):
    KEY = {"ZARN_PASSWORD_KEY": PASSWORD_KEY.hex().upper() + ":%02X" % PASSWORD_SUBSTITUTE}

    def test_right_and_wrong_password(self):
        stream = Stream(password="Secret")
        stream.add_file("C:\\P\\A.TXT", b"guarded")
        disks = self.make_set(cut_disks(stream.end().records, [100000]))
        t = self.start(["/G", "/Ywrong"], disk=disks[0], env=self.KEY)
        self.assertEqual(t.wait_exit(), 3, t.text())
        self.assertIn("Incorrect password supplied", self.log())
        self.assertFalse(os.path.exists(os.path.join(self.out, "P", "A.TXT")))
        t = self.start(["/G", "/YSECRET"], disk=disks[0], env=self.KEY)
        self.assertEqual(t.wait_exit(), 0, t.text())
        with open(os.path.join(self.out, "P", "A.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"guarded")


if __name__ == "__main__":
    z.run_tests()
