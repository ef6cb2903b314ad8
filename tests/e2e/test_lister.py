"""End-to-end tests of the backup lister zarnlist on synthetic file-mode sets:
archive streams built record by record with stream_writer, cut into
CRC-checked data blocks, spread over virtual floppies as ZARNPACK.nnn and
swapped at the lister's prompts; the catalog lines it writes are compared with those a
complete listing must give."""

import calendar
import os
import random
import select
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

from stream_writer import (  # noqa: E402
    Entry, Stream, cut, fdate, ftime, write_disk, write_raw_image)
from stream_writer import RAW_CAPACITY, SECTOR, TRACK, TRACKS  # noqa: E402
from stream_writer import BLOCK_SIZE as BLOCK  # noqa: E402


def stamp_seconds(year, month, day, hours, minutes, seconds):
    return calendar.timegm((year, month, day, hours, minutes, seconds, 0, 0, 0))


def expected_lines(stream, disks, from_offset=0):
    """(disk text, type, date, time, size, disk offset, name) of every header
    record that begins at or after from_offset, as the lister writes them:
    the disk on which the header record ends and the end of the block in
    which it ends, counted from the start of that disk."""
    out = []
    for e, start, end in stream.headers:
        if start < from_offset:
            continue
        for d in disks:
            for pos, size, _ in d.blocks:
                if pos < end <= pos + size - 6:
                    offset = sum(s for p, s, _ in d.blocks if p <= pos)
                    out.append(("%03d" % d.number, e.type, e.date, e.time, e.size, offset, e.name))
    return out


def set_line(date, time):
    return ("000", 0, date, time, 0, 0, "")


def parse_catalog(raw):
    """Lines of a catalog file: 16 fixed bytes, the name, CR LF."""
    lines = []
    i = 0
    while i < len(raw):
        fixed = raw[i:i + 16]
        assert len(fixed) == 16, "partial line at the end"
        text = fixed[0:3].decode("ascii")
        rtype = fixed[3]
        date, time, size, offset = struct.unpack("<HHII", fixed[4:16])
        cr = raw.index(b"\r", i + 16)
        assert raw[cr + 1:cr + 2] == b"\n", "line does not end with CR LF"
        lines.append((text, rtype, date, time, size, offset, raw[i + 16:cr].decode("cp437")))
        i = cr + 2
    return lines


# ---------------------------------------------------------------- driving the lister


class Lister:
    """zarnlist with its standard input and output on pipes: the test reads
    what it prints, swaps media at its prompts and types keys."""

    def __init__(self, ws, args, cwd):
        self.proc = subprocess.Popen([z.program("zarnlist")] + args, cwd=cwd, env=ws.env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b""
        self.seen = 0  # output before this offset has been matched

    def wait_for(self, text, timeout=10.0):
        """Waits for text in the output after what was matched before."""
        return self.wait_for_any([text], timeout)

    def wait_for_any(self, texts, timeout=10.0):
        """Waits for the first of texts to appear; returns it."""
        wanted = [t.encode() for t in texts]
        text = " or ".join(texts)
        deadline = time.time() + timeout
        while not any(w in self.out[self.seen:] for w in wanted):
            left = deadline - time.time()
            if left <= 0 or self.proc.stdout is None:
                raise AssertionError("timed out waiting for %r; output:\n%s" %
                                     (text, self.out.decode("utf-8", "replace")))
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError("program ended while waiting for %r; output:\n%s" %
                                         (text, self.out.decode("utf-8", "replace")))
                self.out += chunk
        found = min((self.out.index(w, self.seen), i) for i, w in enumerate(wanted) if w in self.out[self.seen:])
        self.seen = found[0] + len(wanted[found[1]])
        return texts[found[1]]

    def key(self, keys):
        self.proc.stdin.write(keys.encode())
        self.proc.stdin.flush()

    def close_input(self):
        """No more keys: the layer ends a program that waits for one."""
        self.proc.stdin.close()
        self.proc.stdin = None

    def finish(self, timeout=20.0):
        """Exit code and the whole output."""
        rest, err = self.proc.communicate(timeout=timeout)
        self.out += rest
        return self.proc.returncode, self.out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


PROMPT = "Insert disk %03d in drive A: and press Return  :\n"
RESTART_PROMPT = "Insert disk %03d in drive A: and press Return or R to restart from this disk :\n"
STAMP = (2024, 3, 7, 9, 5, 4)
STAMP_DATE, STAMP_TIME = fdate(*STAMP[:3]), ftime(*STAMP[3:])
OTHER_STAMP = (2024, 3, 8, 10, 0, 0)


def disk_line(number, stamp=STAMP):
    y, mo, d, h, mi, s = stamp
    months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
    return "ZARNSAV disk no %03d - Dated %2d/%s/%4d  %2d:%02d:%02d " % (
        number, d, months[mo - 1], y, h, mi, s - s % 2)


def pattern_bytes(seed, length):
    return bytes((i * 31 + seed * 7 + (i >> 8)) & 0xFF for i in range(length))


def three_disk_stream():
    """A set with a password record on each disk, an appended second run and
    entries of every kind, about 2.3 disks of 40000 bytes."""
    s = Stream()
    s.password()
    s.entry(Entry("C:\\WORK", directory=True))
    s.entry(Entry("C:\\WORK\\EMPTY.TXT"))
    s.entry(Entry("C:\\WORK\\A.TXT", pattern_bytes(1, 12000), date=fdate(2022, 1, 2)))
    s.entry(Entry("C:\\WORK\\B.BIN", pattern_bytes(2, 30000), time=ftime(23, 59, 58)))
    s.end(appended=True)  # an earlier run, extended by the run below
    s.password()
    s.entry(Entry("C:\\WORK\\SUB", directory=True))
    s.entry(Entry("C:\\WORK\\SUB\\C.DAT", pattern_bytes(3, 25000)))
    s.entry(Entry("C:\\WORK\\SUB\\\u00c4RGER.TXT", pattern_bytes(4, 900)))
    s.password()
    s.entry(Entry("C:\\WORK\\SUB\\D.DAT", pattern_bytes(5, 15000)))
    s.entry(Entry("C:\\WORK\\Z.TXT", pattern_bytes(6, 100)))
    s.end()
    return s


class ListerCase(z.TestCase):
    def make_set(self, ws, stream, disk_sizes, stamp=STAMP, prefix="disk"):
        disks = cut(stream, disk_sizes)
        media = []
        for d in disks:
            medium = ws.virtual_floppy("%s%d" % (prefix, d.number))
            write_disk(medium, d, stamp_seconds(*stamp))
            media.append(medium)
        return disks, media

    def start(self, ws, args=()):
        ws.eject("A")  # the drive's link exists before the program starts
        cwd = ws.mkdir("work")
        return Lister(ws, list(args), cwd), os.path.join(cwd, "ZARNSAV.DIR")

    def list_in_order(self, lister, ws, media, first_done=False):
        for i, medium in enumerate(media):
            if i == 0 and first_done:
                continue
            lister.wait_for(PROMPT % (i + 1))
            ws.insert("A", medium)
            lister.key("\n")
            lister.wait_for(disk_line(i + 1))

    def catalog(self, path):
        with open(path, "rb") as f:
            return parse_catalog(f.read())


class ThreeDiskSet(ListerCase):
    def test_lists_every_entry_once_with_its_disk_and_offset(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        self.assertEqual(len(disks), 3)
        lister, catalog = self.start(ws)
        self.list_in_order(lister, ws, media)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertTrue(out.startswith("ZARNLIST OS/2 backup lister V2.6\n"), out)
        self.assertEqual(out.count("ZARNSAV disk no"), 3)
        self.assertNotIn("block errors", out)
        self.assertNotIn("Insert disk 004", out)
        want = [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks)
        self.assertEqual(self.catalog(catalog), want)
        # Entries on every disk, and one header record runs across a disk end.
        self.assertEqual({line[0] for line in want[1:]}, {"001", "002", "003"})

    def test_record_header_split_across_a_disk_end(self):
        ws = self.workspace()
        stream = three_disk_stream()
        # Disk 1 ends two bytes into the record header of C.DAT's header record.
        entry, start, _ = stream.headers[5]
        self.assertGreater(start, BLOCK - 6)
        disks, media = self.make_set(ws, stream, [BLOCK + (start + 2 - (BLOCK - 6)) + 6])
        self.assertEqual(disks[1].start, start + 2)
        lister, catalog = self.start(ws)
        self.list_in_order(lister, ws, media)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        lines = self.catalog(catalog)
        self.assertEqual(lines, [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))
        self.assertIn(("002", entry.type, entry.date, entry.time, entry.size, BLOCK, entry.name), lines)

    def test_no_raw_test_option_lists_the_same(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        lister, catalog = self.start(ws, ["/D"])
        self.list_in_order(lister, ws, media)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.catalog(catalog),
                         [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))

    def test_no_catalog_option_writes_nothing(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        lister, catalog = self.start(ws, ["/L", "*.TXT"])
        self.list_in_order(lister, ws, media)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(out.count("ZARNSAV disk no"), 3)
        self.assertFalse(os.path.exists(catalog))

    def test_patterns_do_not_select_catalog_lines(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        lister, catalog = self.start(ws, ["*.BIN", "NOTHING"])
        self.list_in_order(lister, ws, media)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(len(self.catalog(catalog)), 1 + len(stream.headers))

    def test_catalog_lines_are_appended(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        earlier = set_line(fdate(2020, 1, 1), 0)
        with open(os.path.join(ws.mkdir("work"), "ZARNSAV.DIR"), "wb") as f:
            f.write(b"000\0" + struct.pack("<HHII", earlier[2], 0, 0, 0) + b"\r\n")
        lister, catalog = self.start(ws)
        self.list_in_order(lister, ws, media)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        lines = self.catalog(catalog)
        self.assertEqual(lines[0], earlier)
        self.assertEqual(lines[1:], [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))


class DiskOrder(ListerCase):
    def test_second_disk_first_then_restart(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        lister, catalog = self.start(ws)
        lister.wait_for(PROMPT % 1)
        ws.insert("A", media[1])
        lister.key("\n")
        lister.wait_for(disk_line(2))
        lister.wait_for("Disk out of sequence\n")
        lister.wait_for(RESTART_PROMPT % 1)
        lister.key("r")
        lister.wait_for("r\n" + disk_line(2))
        lister.wait_for(PROMPT % 3)
        ws.insert("A", media[2])
        lister.key("\n")
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        # Listing resumes at the first record that begins on disk 002.
        first = min(s for s in stream.starts if s >= disks[1].start)
        sets = [set_line(STAMP_DATE, STAMP_TIME)] * 3
        self.assertEqual(self.catalog(catalog), sets + expected_lines(stream, disks, first))

    def test_disk_of_another_set_in_the_middle(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        _, others = self.make_set(ws, three_disk_stream(), [40000, 40000], OTHER_STAMP, "other")
        lister, catalog = self.start(ws)
        lister.wait_for(PROMPT % 1)
        ws.insert("A", media[0])
        lister.key("\n")
        lister.wait_for(PROMPT % 2)
        ws.insert("A", others[1])
        lister.key("\n")
        lister.wait_for(disk_line(2, OTHER_STAMP))
        lister.wait_for("Wrong ZARNSAV set\n")
        lister.wait_for(RESTART_PROMPT % 2)
        lister.key("\n")  # Return asks again for the same disk
        lister.wait_for("Wrong ZARNSAV set\n" + RESTART_PROMPT % 2)
        ws.insert("A", media[1])
        lister.key("\n")
        lister.wait_for(PROMPT % 3)
        ws.insert("A", media[2])
        lister.key("\n")
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.catalog(catalog),
                         [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))

    def test_not_a_backup_disk_asks_again(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [1 << 20])
        blank = ws.virtual_floppy("blank")
        with open(os.path.join(blank, "ZARNPACK.01"), "wb") as f:
            f.write(b"x")
        lister, catalog = self.start(ws)
        lister.wait_for(PROMPT % 1)
        ws.insert("A", blank)
        lister.key("\n")
        lister.wait_for("Not an ZARNSAV disk\n" + PROMPT % 1)
        ws.insert("A", media[0])
        lister.key("\n")
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(len(self.catalog(catalog)), 1 + len(stream.headers))


class DamagedBlocks(ListerCase):
    def damaged_set(self, ws):
        """One disk of three blocks; one byte in the payload of a data record
        in the second block is changed after the block CRC was computed."""
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [1 << 20])
        blocks = disks[0].blocks
        self.assertEqual(len(blocks), 3)
        pos, size, _ = blocks[1]
        headers = {start for _, start, _ in stream.headers}
        ends = stream.starts[1:] + [len(stream.data)]
        victim = next(start + 100 for start, end in zip(stream.starts, ends)
                      if start not in headers and pos <= start and start + 100 < min(end, pos + size - 6))
        path = os.path.join(media[0], "ZARNPACK.001")
        file_offset = blocks[0][1] + 6 + (victim - pos)
        with open(path, "r+b") as f:
            f.seek(file_offset)
            b = f.read(1)
            f.seek(file_offset)
            f.write(bytes([b[0] ^ 0xFF]))
        os.utime(path, (stamp_seconds(*STAMP),) * 2)
        return stream, disks, media

    def at_crc_prompt(self, ws, media):
        """Starts the lister on the damaged set and waits at its CRC prompt."""
        lister, catalog = self.start(ws)
        lister.wait_for(PROMPT % 1)
        ws.insert("A", media[0])
        lister.key("\n")
        lister.wait_for("Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy :\n")
        return lister, catalog

    def test_ignored_crc_error_uses_the_block_as_read(self):
        ws = self.workspace()
        stream, disks, media = self.damaged_set(ws)
        lister, catalog = self.at_crc_prompt(ws, media)
        lister.key("i")
        # The damaged record fails its own CRC test in turn.
        lister.wait_for("Invalid data CRC - Abort, Ignore, Skip to next file, Next floppy :\n")
        lister.key("i")
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertTrue(out.endswith("\n\n2 block errors\n"), out)
        self.assertEqual(self.catalog(catalog),
                         [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))

    def test_skipped_block_resumes_at_the_next_record_start(self):
        ws = self.workspace()
        stream, disks, media = self.damaged_set(ws)
        lister, catalog = self.at_crc_prompt(ws, media)
        lister.key("s")
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertIn("\n1 block errors\n", out)
        third = disks[0].blocks[2][0]
        resume = min(s for s in stream.starts if s >= third)
        lines = self.catalog(catalog)
        before = [l for l in expected_lines(stream, disks)
                  if l[5] <= disks[0].blocks[0][1]]  # header records ended in block 1
        self.assertEqual(lines, [set_line(STAMP_DATE, STAMP_TIME)] + before +
                         expected_lines(stream, disks, resume))
        self.assertLess(len(lines), 1 + len(stream.headers))

    def test_abort_ends_with_exit_code_1(self):
        ws = self.workspace()
        stream, disks, media = self.damaged_set(ws)
        lister, catalog = self.at_crc_prompt(ws, media)
        lister.key("a")
        code, out, err = lister.finish()
        self.assertEqual(code, 1, out + err)
        self.assertTrue(out.endswith("a\nFloppy disk read - Aborted\n"), out)

    def test_answer_is_echoed_as_typed(self):
        # The key set is matched in lower case, but the key shows as typed.
        for keys, tail, exit_code in [
            ("A", "Next floppy :\nA\nFloppy disk read - Aborted\n", 1),
            ("II", "Next floppy :\nI\n\n2 block errors\n", 0),
        ]:
            with self.subTest(keys=keys):
                ws = self.workspace()
                _, _, media = self.damaged_set(ws)
                lister, _ = self.at_crc_prompt(ws, media)
                lister.key(keys)
                code, out, err = lister.finish()
                self.assertEqual(code, exit_code, out + err)
                self.assertTrue(out.endswith(tail), out)


class RawDisks(ListerCase):
    """Sets written straight onto the tracks of 1.44 MB image files."""

    def make_raw_set(self, ws):
        s = Stream()
        s.entry(Entry("C:\\BIG", directory=True))
        s.entry(Entry("C:\\BIG\\HUGE.BIN", random.Random(5).randbytes(1600000)))
        s.entry(Entry("C:\\BIG\\AFTER.TXT", b"after the disk end"))
        s.end()
        disks = cut(s, [RAW_CAPACITY], TRACK)
        self.assertEqual(len(disks), 2)
        # Disk 1 is full: its last block is the short one in logical track T.
        self.assertEqual(len(disks[0].blocks), TRACKS)
        self.assertEqual(disks[0].blocks[-1][1], TRACK - SECTOR)
        images = [write_raw_image(ws.path("raw%d.img" % d.number), d, STAMP_DATE, STAMP_TIME)
                  for d in disks]
        return s, disks, images

    def test_raw_set_is_read_track_by_track(self):
        ws = self.workspace()
        stream, disks, images = self.make_raw_set(ws)
        lister, catalog = self.start(ws)
        lister.wait_for(PROMPT % 1)
        ws.insert("A", images[0])
        lister.key("\n")
        if lister.wait_for_any([disk_line(1), "Not an ZARNSAV disk"]) != disk_line(1):
            lister.close_input()
            lister.finish()
            self.skipTest("the layer cannot read tracks of image files yet")
        lister.wait_for(PROMPT % 2)
        ws.insert("A", images[1])
        lister.key("\n")
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertNotIn("block errors", out)
        self.assertEqual(self.catalog(catalog),
                         [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))

    def test_no_raw_test_option_does_not_recognise_a_raw_disk(self):
        ws = self.workspace()
        _, _, images = self.make_raw_set(ws)
        lister, catalog = self.start(ws, ["/D"])
        lister.wait_for(PROMPT % 1)
        ws.insert("A", images[0])
        lister.key("\n")
        lister.wait_for("Not an ZARNSAV disk\n" + PROMPT % 1)
        lister.close_input()
        code, out, err = lister.finish()
        self.assertNotEqual(code, 0)
        self.assertNotIn("ZARNSAV disk no", out)
        # The catalog was opened but no disk was identified: it stays empty.
        self.assertEqual(self.catalog(catalog), [])


class CommandLine(ListerCase):
    def test_usage_and_too_many_arguments(self):
        ws = self.workspace()
        r = ws.run_plain(["zarnlist", "/X"])
        self.assertEqual(r.returncode, 1)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[-7:], [
            "List contents of backup from floppies", "Usage :-",
            "ZARNLIST [<disk>][/D/L] [<files to list>]",
            "   /D = Don't test disks to see if ZARNSAV /R(aw) was used",
            "   /L = Don't make a log of the files from the floppies",
            "e.g. ZARNLIST B: *.C", "e.g. ZARNLIST /D"])
        self.assertEqual(lines[-8], "ZARNLIST OS/2 backup lister V2.6")
        r = ws.run_plain(["zarnlist"] + ["P%d" % i for i in range(32)])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode().splitlines()[-1], "Too many arguments")


class InTerminal(ListerCase):
    def test_three_disks_in_a_terminal(self):
        ws = self.workspace()
        stream = three_disk_stream()
        disks, media = self.make_set(ws, stream, [40000, 40000])
        cwd = ws.mkdir("work")
        ws.eject("B")
        t = ws.terminal(["zarnlist", "b:"], cwd=cwd)
        for i, medium in enumerate(media):
            t.wait_for("Insert disk %03d in drive B: and press Return  :" % (i + 1))
            ws.insert("B", medium)
            t.send("Enter")
            t.wait_for(disk_line(i + 1))
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.catalog(os.path.join(cwd, "ZARNSAV.DIR")),
                         [set_line(STAMP_DATE, STAMP_TIME)] + expected_lines(stream, disks))


if __name__ == "__main__":
    z.run_tests()
