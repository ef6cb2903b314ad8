"""End-to-end tests of zarnsav /A: a file-mode set and a raw set, each
extended twice. The first disk offered is refused as not the last; the last
disk's last block is rewritten in its place with the earlier end record
turned into an append record; zarnload restores the earlier and the
appended entries in one run, zarnlist lists them all, and the catalog gains
a set line with the earlier stamp. A last block that would be empty is a
read error."""

import os
import random
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402
import raw_images as ri  # noqa: E402

SMALL_FLOPPY = 120000  # room for three file-mode blocks


class Media:
    """The disks of a set in file mode (virtual floppies) or raw mode
    (image files): what a disk holds and where its last block lies."""

    def __init__(self, ws, raw):
        self.ws = ws
        self.raw = raw
        self.disks = []

    def new_disk(self):
        n = len(self.disks) + 1
        if self.raw:
            d = self.ws.image_floppy("disk%d.img" % n)
        else:
            d = self.ws.virtual_floppy("disk%d" % n, capacity=SMALL_FLOPPY)
        self.disks.append(d)
        return d

    def disk(self, number):
        while len(self.disks) < number:
            self.new_disk()
        return self.disks[number - 1]

    def used(self):
        if self.raw:
            return [d for d in self.disks if os.path.getsize(d) and ri.header(d)["marker"] == 0xA7]
        return [d for d in self.disks if any(n.startswith("ZARNPACK.") for n in os.listdir(d))]

    def stream_bytes(self, disk):
        """The disk's stream bytes (what the archive file or header counts)."""
        if self.raw:
            return b"".join(data for _, data in ri.blocks(disk))
        name = [n for n in os.listdir(disk) if n.startswith("ZARNPACK.")][0]
        with open(os.path.join(disk, name), "rb") as f:
            return f.read()

    def block_size(self):
        return ri.TRACK if self.raw else bs.BLOCK_SIZE



class Append(z.TestCase):

    def run_backup(self, ws, media, options, src, last_disk=None):
        """zarnsav with the disks asked for; with /A disk 1 is offered first
        (refused as not the last one), then last_disk."""
        ws.map_drive("C", src)
        ws.eject("A")
        t = ws.terminal(["zarnsav", "/N", "/S"] + options + ["C:\\"], cwd=self.cwd)
        offered = []

        def answer(number, text, index):
            if number is None:
                offered.append(text)
                return media.disk(1) if len(offered) == 1 else last_disk
            return media.disk(int(number))
        code, prompts = ri.drive(t, ws, answer)
        self.assertEqual(code, 0, t.text())
        return prompts, offered

    def append_and_check(self, ws, media, src):
        last = media.used()[-1]
        before = media.stream_bytes(last)
        block = media.block_size()
        kept = len(before) // block * block
        disks_before = len(media.used())
        options = ["/A", "/R"] if media.raw else ["/A"]
        prompts, offered = self.run_backup(ws, media, options, src, last_disk=last)
        self.assertEqual(len(offered), 2)
        # The first disk's last block lacks LAST_BLOCK.
        self.assertIn("Not last disk", offered[1])
        after = media.stream_bytes(last)
        self.assertEqual(after[:kept], before[:kept], "bytes before the last block changed")
        # The earlier last block stands in its place, its end record now an
        # append record (the type byte, three bytes before its end).
        old = before[kept:]
        length = struct.unpack_from("<H", old, 2)[0]
        self.assertEqual(after[kept + 6:kept + 6 + length - 3], old[6:6 + length - 3])
        self.assertEqual(old[6 + length - 3], bs.REC_END)
        self.assertEqual(after[kept + 6 + length - 3], bs.REC_APPENDED)
        # New disks continue the numbering.
        self.assertEqual([p[0] for p in prompts if p[0]],
                         ["%03d" % n for n in range(disks_before + 1, len(media.used()) + 1)])

    def check_set(self, ws, media, trees):
        expected = {}
        for t in trees:
            expected.update(t)
        # zarnload restores every entry, earlier and appended, in one run.
        out = ws.mkdir("out")
        ws.map_drive("C", out)
        ws.eject("A")
        t = ws.terminal(["zarnload"], cwd=ws.mkdir("restore-cwd"))
        code, _ = ri.drive(t, ws, lambda n, text, i: media.disk(int(n)))
        self.assertEqual(code, 0, t.text())
        self.assertEqual(ri.read_tree(out), {k.lower(): v for k, v in expected.items()})
        # zarnlist lists them all.
        list_cwd = ws.mkdir("list-cwd")
        ws.eject("A")
        t = ws.terminal(["zarnlist"], cwd=list_cwd)
        code, _ = ri.drive(t, ws, lambda n, text, i: media.disk(int(n)), console=True)
        self.assertEqual(code, 0, t.text())
        listed = bs.read_catalog(os.path.join(list_cwd, "ZARNSAV.DIR"))
        names = {l["name"].upper() for l in listed if not l["set_line"]}
        for name in expected:
            self.assertIn("C:\\" + name.upper().replace("/", "\\"), names)
        # The backup catalog: one set line a run, all with the set's stamp;
        # an appending run's set line holds the offset of the block it rewrote.
        catalog = bs.read_catalog(os.path.join(self.cwd, "ZARNSAV.DIR"))
        sets = [l for l in catalog if l["set_line"]]
        self.assertEqual(len(sets), 3)
        self.assertEqual(len({(l["date"], l["time"]) for l in sets}), 1)
        for line in sets[1:]:
            self.assertEqual(line["offset"] % media.block_size(), 0)
        self.assertEqual(sets[0]["offset"], 0)

    def extend_twice(self, raw):
        ws = self.workspace()
        self.cwd = ws.mkdir("cwd")
        rng = random.Random(11)
        media = Media(ws, raw)
        first_size = 1600000 if raw else 150000
        trees = [
            {"first.bin": rng.randbytes(first_size), "first.txt": b"first run\n" * 50},
            {"second.txt": b"second run\n" * 300},
            {"third.bin": rng.randbytes(20000 if raw else 90000), "third.txt": b"third run\n"},
        ]
        srcs = [ws.tree("src%d" % i, t) for i, t in enumerate(trees)]
        self.run_backup(ws, media, ["/R"] if raw else [], srcs[0])
        self.assertEqual(len(media.used()), 2)
        for src in srcs[1:]:
            self.append_and_check(ws, media, src)
        if not raw:
            self.assertEqual(len(media.used()), 3)  # the third run went on to a new disk
        self.check_set(ws, media, trees)

    def test_file_mode_set_extended_twice(self):
        self.extend_twice(raw=False)

    def test_raw_set_extended_twice(self):
        self.extend_twice(raw=True)

    def test_empty_last_block_is_a_read_error(self):
        ws = self.workspace()
        self.cwd = ws.mkdir("cwd")
        media = Media(ws, raw=False)
        src = ws.tree("src", {"a.bin": random.Random(2).randbytes(70000)})
        self.run_backup(ws, media, [], src)
        whole = ws.virtual_floppy("whole", capacity=SMALL_FLOPPY)
        archive = os.path.join(whole, "ZARNPACK.001")
        shutil.copy(os.path.join(media.disks[0], "ZARNPACK.001"), archive)
        os.truncate(archive, 32768)  # an exact multiple of the block size
        ws.insert("A", whole)
        t = ws.terminal(["zarnsav", "/A", "C:\\"], cwd=self.cwd)
        t.wait_for("Insert last backup disk in drive A:")
        t.send("Enter")
        t.wait_for("Disk read error")
        t.wait_for("Insert last backup disk in drive A:")
        t.send("C-c")
        t.wait_exit()
        self.assertEqual(os.path.getsize(archive), 32768)

    def test_drive_with_more_than_2gb_free_is_extended(self):
        # The room after the last block is the drive's free space (clamped
        # to 2 GB) plus the block written again: it must not wrap around
        # (it once made the run overrun its block buffer and crash).
        ws = self.workspace()
        cwd = ws.mkdir("cwd")
        disk = ws.virtual_floppy("big", capacity=4000000000)
        ws.insert("A", disk)
        # A last block of some ten thousand bytes: more than the 511 bytes
        # the clamped free space leaves below the 32-bit limit.
        ws.map_drive("C", ws.tree("src", {"old.txt": random.Random(3).randbytes(60000)}))
        r = ws.run_plain(["zarnsav", "/G", "C:\\"], cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        ws.map_drive("C", ws.tree("new", {"new.txt": random.Random(4).randbytes(200000)}))
        r = ws.run_plain(["zarnsav", "/A", "/G", "C:\\"], cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        with open(os.path.join(disk, "ZARNPACK.001"), "rb") as f:
            stream = f.read()
        self.assertIn(b"C:\\new.txt\0", stream)
        self.assertIn(b"C:\\old.txt\0", stream)
        sets = [l for l in bs.read_catalog(os.path.join(cwd, "ZARNSAV.DIR")) if l["set_line"]]
        self.assertEqual(len(sets), 2)

    def test_named_archive_file_extended_without_a_progress_bar(self):
        # /F names the archive file of the set and of the run that extends
        # it. The disk found for /A is not a disk started by the prompt for a
        # numbered disk: no progress bar is drawn on the prompt row (/Q keeps
        # the screen from scrolling, so the row stays to be read).
        ws = self.workspace()
        cwd = ws.mkdir("cwd")
        disk = ws.virtual_floppy("named")
        ws.insert("A", disk)
        ws.map_drive("C", ws.tree("src", {"old.txt": b"earlier run\n" * 20}))
        r = ws.run_plain(["zarnsav", "/G", "/Fmine", "C:\\"], cwd=cwd)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        ws.map_drive("C", ws.tree("new", {"new.txt": b"appended\n" * 20}))
        t = ws.terminal(["zarnsav", "/A", "/Q", "/Fmine", "C:\\"], cwd=cwd)
        t.wait_for("Insert last backup disk in drive A: and press Return")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0, t.text())
        lines = t.screen()
        # The shell's prompt below the program may have scrolled the screen:
        # the prompt row is the one under the disk line.
        disk_row = [i for i, l in enumerate(lines) if "ZARNSAV disk no 001" in l]
        self.assertEqual(len(disk_row), 1, "\n".join(lines))
        row = lines[disk_row[0] + 1]
        self.assertEqual(row[1:75].strip(), "", row)
        self.assertEqual(sorted(os.listdir(disk)), [".zarn-medium", "mine____.001"])
        with open(os.path.join(disk, "mine____.001"), "rb") as f:
            stream = f.read()
        self.assertIn(b"C:\\new.txt\0", stream)
        self.assertIn(b"C:\\old.txt\0", stream)
        sets = [l for l in bs.read_catalog(os.path.join(cwd, "ZARNSAV.DIR")) if l["set_line"]]
        self.assertEqual(len(sets), 2)


if __name__ == "__main__":
    z.run_tests()
