"""End-to-end tests of zarnsav /R: backups written straight onto the tracks
of 1.44 MB image files swapped at each prompt, formatted while copying; the
volume headers and the blocks by logical track checked against the format;
the set restored by zarnload and listed by zarnlist; verification, write
protection, a smaller medium in the drive, a damaged track, and drives that
cannot hold raw disks."""

import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402
import raw_images as ri  # noqa: E402


def small_tree(ws, name="src", seed=1):
    rng = random.Random(seed)
    return ws.tree(name, {
        "notes.txt": b"raw mode notes\n" * 400,
        "sub/data.bin": rng.randbytes(30000),
        "sub/empty.dat": b"",
    })


class RawSets(z.TestCase):

    def restore(self, ws, images, target, options=()):
        ws.map_drive("C", target)
        ws.eject("A")
        t = ws.terminal(["zarnload"] + list(options), cwd=ws.mkdir("restore-cwd"))
        return ri.drive(t, ws, ri.by_number(images)), t

    def test_full_disks_restore_list_and_refusals(self):
        ws = self.workspace()
        rng = random.Random(5)
        files = {"big.bin": rng.randbytes(2300000), "a.txt": b"first file\n",
                 "dir/b.txt": b"second file " * 1000}
        src = ws.tree("src", files)
        ws.map_drive("C", src)
        images = [ws.image_floppy("disk%d.img" % i) for i in (1, 2)]
        ws.eject("A")
        cwd = ws.mkdir("cwd")
        t = ws.terminal(["zarnsav", "/R", "/N", "/S", "C:\\"], cwd=cwd)

        (code, prompts) = ri.drive(t, ws, ri.by_number(images))
        self.assertEqual(code, 0, t.text())
        self.assertEqual([p[0] for p in prompts], ["001", "002"])

        h1, h2 = ri.header(images[0]), ri.header(images[1])
        for h, name in ((h1, "ZARNPACK.001"), (h2, "ZARNPACK.002")):
            self.assertEqual(h["marker"], 0x00A7)
            self.assertEqual(h["name"], name)
            self.assertEqual(h["name_field"], name.encode() + b"\0")
            self.assertEqual(h["block_size"], ri.TRACK)
            self.assertEqual(h["rest"], bytes(len(h["rest"])))
        self.assertEqual((h1["date"], h1["time"]), (h2["date"], h2["time"]))
        # A completely filled disk: 159 tracks of 9216 bytes and 8704 bytes in
        # the rest of track 0.
        self.assertEqual(h1["count"], ri.CAPACITY)
        b1 = ri.blocks(images[0])
        self.assertEqual(len(b1), ri.TRACKS)
        self.assertEqual([len(d) for _, d in b1[:-1]], [ri.TRACK] * 159)
        self.assertEqual(b1[-1][0], ri.TRACKS)
        self.assertEqual(len(b1[-1][1]), 8704)
        self.assertEqual(os.path.getsize(images[0]), ri.IMAGE_SIZE)

        s = ri.backup_set(ws, images)
        self.assertEqual(sorted(e.name for e in s.entries if e.type not in (bs.REC_DIR, bs.REC_DIR_EA)),
                         ["C:\\a.txt", "C:\\big.bin", "C:\\dir\\b.txt"])
        self.assertEqual(s.entry("C:\\big.bin").data, files["big.bin"])
        self.assertEqual(sum(len(d) for _, d in ri.blocks(images[1])), h2["count"])
        catalog = bs.read_catalog(os.path.join(cwd, "ZARNSAV.DIR"))
        self.assertEqual((catalog[0]["date"], catalog[0]["time"]), (h1["date"], h1["time"]))

        # zarnload restores the whole set; zarnlist lists it.
        out = ws.mkdir("out")
        (code, _), t = self.restore(ws, images, out)
        self.assertEqual(code, 0, t.text())
        self.assertEqual(ri.read_tree(out), {k.lower(): v for k, v in files.items()})

        code, t, listed = ri.list_set(ws, images)
        self.assertEqual(code, 0, t.text())
        self.assertNotIn("block errors", t.text())
        self.assertEqual([(l["disk"], l["name"]) for l in listed],
                         [(l["disk"], l["name"]) for l in catalog])

        # Readers told the wrong kind of disk refuse it.
        ws.insert("A", images[0])
        t = ws.terminal(["zarnload", "/D"], cwd=cwd)
        t.wait_for("Insert disk 001")
        t.send("Enter")
        t.wait_for("Not an ZARNSAV disk")
        t.send("C-c")
        t.wait_exit()
        file_disk = ws.virtual_floppy("filedisk")
        shutil.copy(s.files[0], os.path.join(file_disk, "ZARNPACK.001"))
        ws.insert("A", file_disk)
        t = ws.terminal(["zarnload", "/R"], cwd=cwd)
        t.wait_for("Insert disk 001")
        t.send("Enter")
        t.wait_for("Not an ZARNSAV disk")
        t.send("C-c")
        t.wait_exit()

    def test_verify_protection_and_a_720k_medium(self):
        ws = self.workspace()
        src = small_tree(ws)
        ws.map_drive("C", src)
        protected = ws.image_floppy("protected.img", read_only=True)    # unformatted
        small = ws.image_floppy("720k.img", size=737280)                # formatted 720K
        good = ws.image_floppy("good.img")
        offered = [protected, small, good]
        ws.eject("A")
        t = ws.terminal(["zarnsav", "/R", "/V", "/S", "C:\\"], cwd=ws.mkdir("cwd"))
        code, prompts = ri.drive(t, ws, lambda n, text, i: offered[min(i, 2)])
        self.assertEqual(code, 0, t.text())
        self.assertEqual([p[0] for p in prompts], ["001", "001", "001"])
        # The protected disk cannot be formatted: said as it is.
        self.assertIn("Disk is write protected", prompts[1][1])
        # The drive's 18-sector tracks do not exist on a 720K medium, and it
        # cannot be formatted to them: refused.
        self.assertIn("Cannot format track", prompts[2][1])
        self.assertEqual(os.path.getsize(small), 737280)
        self.assertEqual(os.path.getsize(protected), 0)
        h = ri.header(good)
        self.assertEqual(h["name"], "ZARNPACK.001")
        s = ri.backup_set(ws, [good])
        self.assertEqual(s.entry("C:\\sub\\data.bin").data, ri.read_tree(src)["sub/data.bin"])

    def test_protected_formatted_disk_is_discarded(self):
        ws = self.workspace()
        src = small_tree(ws)
        ws.map_drive("C", src)
        protected = ws.image_floppy("protected.img", size=ri.IMAGE_SIZE, read_only=True)
        good = ws.image_floppy("good.img", size=ri.IMAGE_SIZE)  # formatted, no backup
        offered = [protected, good]
        ws.eject("A")
        t = ws.terminal(["zarnsav", "/R", "/S", "C:\\"], cwd=ws.mkdir("cwd"))
        code, prompts = ri.drive(t, ws, lambda n, text, i: offered[min(i, 1)])
        self.assertEqual(code, 0, t.text())
        self.assertEqual([p[0] for p in prompts], ["001", "001"])
        self.assertIn("(DISCARD THIS FLOPPY)", prompts[1][1])
        with open(protected, "rb") as f:
            self.assertEqual(f.read(), bytes(ri.IMAGE_SIZE))
        self.assertEqual(ri.header(good)["count"], sum(len(d) for _, d in ri.blocks(good)))
        # Formatted already: no track was formatted, so the unused tracks
        # still hold what the image held.
        with open(good, "rb") as f:
            f.seek(100 * ri.TRACK)
            self.assertEqual(f.read(ri.TRACK), bytes(ri.TRACK))

    def test_damaged_track_prompts_on_restore(self):
        ws = self.workspace()
        rng = random.Random(3)
        data = rng.randbytes(60000)
        src = ws.tree("src", {"data.bin": data})
        ws.map_drive("C", src)
        image = ws.image_floppy("disk.img")
        ws.eject("A")
        t = ws.terminal(["zarnsav", "/R", "/N", "C:\\"], cwd=ws.mkdir("cwd"))
        code, _ = ri.drive(t, ws, lambda n, text, i: image)
        self.assertEqual(code, 0, t.text())
        with open(image, "r+b") as f:      # a byte inside the data of track 2
            f.seek(2 * ri.TRACK + 4000)
            b = f.read(1)
            f.seek(-1, 1)
            f.write(bytes([b[0] ^ 0xFF]))
        ws.map_drive("C", ws.mkdir("out"))
        ws.insert("A", image)
        t = ws.terminal(["zarnload"], cwd=ws.mkdir("restore-cwd"))
        t.wait_for("Insert disk 001")
        t.send("Enter")
        t.wait_for("Floppy CRC error - Abort, Retry, Ignore, Skip file, Next floppy")
        t.type("a")
        self.assertNotEqual(t.wait_exit(), 0)

    def test_drives_that_cannot_hold_raw_disks(self):
        ws = self.workspace()
        ws.map_drive("C", small_tree(ws))
        cases = [(ws.virtual_floppy("fixed", removable=False), "Non-removable media"),
                 (ws.virtual_floppy("dir"), "Can't read BPB")]
        for medium, message in cases:
            with self.subTest(message=message):
                ws.insert("A", medium)
                r = ws.run_plain(["zarnsav", "/R", "/G", "C:\\"], cwd=ws.mkdir("cwd"))
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stdout.decode())
                self.assertEqual(os.listdir(medium), [".zarn-medium"])


if __name__ == "__main__":
    z.run_tests()
