"""End-to-end tests on FAT images damaged on purpose: an old archive file
whose cluster chain runs on into a user's file (cross-linked, as on old
floppies), and free clusters that still hold what deleted files left. A
backup with /D and restores onto such an image, whole or killed at random
moments, never make the damage worse: the user's file keeps every byte
(mcopy), fsck.fat -n finds nothing that was not there before, and no file
shows bytes of a deleted file; a killed restore leaves each file old, new
or absent, and its unfinished new file holds only what was written."""

import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
from test_fat_images import fat_image, fsck_findings, mput, mtools  # noqa: E402

DELETED = b"<what a deleted file left>"


class Floppy144:
    """The raw bytes of a 1.44 MB image as mformat makes it: two 12-bit
    tables of 9 sectors from sector 1, a root of 224 entries, clusters of
    one sector from sector 33."""
    TABLES = (512, 512 + 9 * 512)
    ROOT, DATA, CLUSTERS = 19 * 512, 33 * 512, 2847

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.b = bytearray(f.read())

    def save(self):
        with open(self.path, "wb") as f:
            f.write(self.b)

    def entry(self, table, c):
        at = table + c + c // 2
        v = self.b[at] | self.b[at + 1] << 8
        return v >> 4 if c & 1 else v & 0xFFF

    def link(self, c, value):
        """Sets cluster c's entry in both tables."""
        for table in self.TABLES:
            at = table + c + c // 2
            v = self.b[at] | self.b[at + 1] << 8
            v = (v & 0x000F) | value << 4 if c & 1 else (v & 0xF000) | value
            self.b[at], self.b[at + 1] = v & 0xFF, v >> 8

    def chain(self, name11):
        """The clusters of a root file, as the first table links them."""
        for at in range(self.ROOT, self.DATA, 32):
            if self.b[at:at + 11] == name11:
                c = self.b[at + 26] | self.b[at + 27] << 8
                out = []
                while 2 <= c < 0xFF8:
                    out.append(c)
                    c = self.entry(self.TABLES[0], c)
                return out
        raise AssertionError("%r not in the root" % name11)

    def fill_free(self):
        """Every cluster free in both tables holds a deleted file's bytes."""
        for c in range(2, 2 + self.CLUSTERS):
            if all(self.entry(t, c) == 0 for t in self.TABLES):
                at = self.DATA + (c - 2) * 512
                self.b[at:at + 512] = (DELETED * 20)[:512]


def cross_link(image, archive11, user11):
    """The archive's last cluster runs on into the user's file's third
    cluster; free clusters then get a deleted file's bytes."""
    f = Floppy144(image)
    f.link(f.chain(archive11)[-1], f.chain(user11)[2])
    f.fill_free()
    f.save()


def files_on(image):
    """{NAME.EXT: bytes} of every file in the root, read by mcopy."""
    r = mtools("mdir", "-a", "-b", "-i", image, "::", check=False)
    out = {}
    for name in r.stdout.decode("cp437", "replace").split():
        name = name[3:] if name.startswith("::/") else name
        if not name.endswith("/"):
            out[name] = mtools("mcopy", "-n", "-i", image, "::" + name, "-").stdout
    return out


def tree(ws, name, seed, sizes):
    rng = random.Random(seed)
    files = {"F%d.BIN" % i: rng.randbytes(n) for i, n in enumerate(sizes)}
    return ws.tree(name, files), files


class FatDamaged(z.TestCase):

    def back_up(self, ws, src, options=()):
        ws.map_drive("C", src)
        r = ws.run_plain(["zarnsav", "/G"] + list(options) + ["C:\\"], cwd=ws.mkdir("cwd"), timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))

    def assert_no_deleted_bytes(self, files):
        for name, data in files.items():
            self.assertNotIn(DELETED[:12], data, name)

    def test_backup_with_d_over_an_archive_cross_linked_into_a_users_file(self):
        ws = self.workspace()
        image = fat_image(ws, "old.img")
        ws.insert("A", image)
        old, _ = tree(ws, "old", 1, [9000, 4000])
        self.back_up(ws, old)
        user = random.Random(2).randbytes(40000)
        mput(ws, image, "USER.DAT", user)
        cross_link(image, b"ZARNPACK001", b"USER    DAT")
        self.assertIn("USER.DAT", fsck_findings(image))  # the damage is there

        new, new_files = tree(ws, "new", 3, [300000, 200000])
        self.back_up(ws, new, ["/D"])
        after = files_on(image)
        self.assertEqual(sorted(after), ["USER.DAT", "ZARNPACK.001"])
        self.assertEqual(after["USER.DAT"], user)
        self.assert_no_deleted_bytes(after)
        self.assertEqual(fsck_findings(image), "")

        # The new set restores whole.
        out = ws.mkdir("out")
        ws.map_drive("C", out)
        r = ws.run_plain(["zarnload", "/G"], cwd=ws.mkdir("restore-cwd"), timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        for name, data in new_files.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def target(self, ws, old_files):
        """A target image holding old versions of the set's files and the
        user's OTHER.DAT, into which the old F0.BIN's chain runs on."""
        image = fat_image(ws, "target.img")
        for name, data in old_files.items():
            mput(ws, image, name, data)
        other = random.Random(4).randbytes(30000)
        mput(ws, image, "OTHER.DAT", other)
        cross_link(image, b"F0      BIN", b"OTHER   DAT")
        return image, other

    def test_restore_over_files_on_a_damaged_image(self):
        ws = self.workspace()
        ws.insert("A", ws.virtual_floppy("set", capacity=50000000))
        src, files = tree(ws, "src", 5, [120000, 90000, 5000, 0])
        self.back_up(ws, src)
        old_files = {name: data[: len(data) // 2] for name, data in files.items() if name != "F3.BIN"}
        image, other = self.target(ws, old_files)
        before = fsck_findings(image)
        self.assertIn("OTHER.DAT", before)

        ws.map_drive("C", image)
        r = ws.run_plain(["zarnload", "/G", "/W"], cwd=ws.mkdir("restore-cwd"), timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        after = files_on(image)
        self.assertEqual(after, dict(files, **{"OTHER.DAT": other}))
        self.assertEqual(fsck_findings(image), "")

    def test_restore_killed_at_random_onto_a_damaged_image(self):
        ws = self.workspace()
        ws.insert("A", ws.virtual_floppy("set", capacity=50000000))
        src, files = tree(ws, "src", 6, [150000] * 6 + [3000, 0])
        self.back_up(ws, src)
        old_files = {name: random.Random(name).randbytes(20000) for name in ("F0.BIN", "F2.BIN", "F6.BIN")}
        pristine, other = self.target(ws, old_files)
        image = ws.path("killed.img")
        ws.map_drive("C", image)
        cwd = ws.mkdir("restore-cwd")
        args = [z.program("zarnload"), "/G", "/W"]

        def start():
            shutil.copyfile(pristine, image)
            return subprocess.Popen(args, cwd=cwd, env=ws.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # The kills fall within the time a whole (warm) run takes.
        for trial, _ in z.kills_at_random(start, trials=15, seed=21):
            with self.subTest(trial=trial):
                after = files_on(image)
                self.assertEqual(after.get("OTHER.DAT"), other)
                self.assert_no_deleted_bytes(after)
                for name, data in after.items():
                    if name == "OTHER.DAT":
                        continue
                    if name.startswith("ZL") and name.endswith(".$$$"):
                        # The new file a kill left: part of one of the set's files.
                        self.assertTrue(any(f.startswith(data) for f in files.values()), name)
                        continue
                    # Under its own name a file is old or new, never partial.
                    self.assertTrue(data in (old_files.get(name), files[name]),
                                    "%s: %d bytes, neither old nor new" % (name, len(data)))


if __name__ == "__main__":
    z.run_tests()
