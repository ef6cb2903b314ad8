"""End-to-end tests of backup sets on FAT floppy images: images made by
mformat are disks with a file system (the layer's own FAT driver), written
by zarnsav in file mode, checked with fsck.fat, listed with mdir, read back
with mcopy, restored by zarnload and listed by zarnlist; a set copied onto
images with mcopy restores too. The disk faults a user meets with images:
/K, an old backup deleted with D, a disk too full, a write-protected image,
an unformatted one and the format program, 720K, 1.2M and 2.88M images, /V
and /A."""

import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402
import raw_images as ri  # noqa: E402

FAT_144_FREE = 1457664  # the free bytes of an empty 1.44 MB FAT floppy


def tool(name):
    """A FAT tool, also where root's PATH is not the caller's (/usr/sbin)."""
    return shutil.which(name) or os.path.join("/usr/sbin", name)


def mtools(*args, check=True):
    r = subprocess.run([tool(args[0])] + list(args[1:]), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=dict(os.environ, TZ="UTC"))
    if check:
        assert r.returncode == 0, "%s: %s" % (" ".join(args), r.stdout.decode("utf-8", "replace"))
    return r


def fat_image(ws, name, kilobytes=1440):
    path = ws.path(name)
    mtools("mformat", "-C", "-i", path, "-f", str(kilobytes), "::")
    return path


def fsck_findings(image):
    """What fsck.fat -n finds to repair; empty when nothing."""
    r = mtools("fsck.fat", "-n", image, check=False)
    return "" if r.returncode == 0 else r.stdout.decode("utf-8", "replace")


def mdir_names(image):
    """The 8.3 names in the root, hidden and system files too, as "NAME.EXT"
    (a directory as "NAME/")."""
    r = mtools("mdir", "-a", "-b", "-i", image, "::", check=False)
    out = r.stdout.decode("cp437", "replace").split()
    return sorted(n[3:] if n.startswith("::/") else n for n in out)


def mdir_stamp(image, name):
    """The date and time mdir shows for one file."""
    listing = mtools("mdir", "-i", image, "::" + name).stdout.decode("cp437")
    return re.search(r"\d{4}-\d\d-\d\d +\d?\d:\d\d", listing).group(0)


def mread(image, name):
    return mtools("mcopy", "-n", "-i", image, "::" + name, "-").stdout


def mput(ws, image, name, data, stamp=None):
    """Puts data onto the image as name, dated stamp (seconds) when given."""
    host = ws.path("mput.tmp")
    with open(host, "wb") as f:
        f.write(data)
    if stamp is not None:
        os.utime(host, (stamp, stamp))
    mtools("mcopy", "-n", "-o", "-m", "-i", image, host, "::" + name)


def stamp_text(date, time):
    """A set stamp as mdir shows a date and time."""
    return "%04d-%02d-%02d  %2d:%02d" % ((date >> 9) + 1980, (date >> 5) & 15, date & 31,
                                          time >> 11, (time >> 5) & 63)


def source_tree(ws, name, size):
    """A tree of random (incompressible) files of about size bytes."""
    rng = random.Random(size)
    files = {"readme.txt": b"a tree on floppy images\r\n" * 40, "sub/empty.dat": b""}
    left, i = size, 0
    while left > 0:
        n = min(left, 400000)
        files["data/part%d.bin" % i if i % 2 else "part%d.bin" % i] = rng.randbytes(n)
        left -= n
        i += 1
    return ws.tree(name, files), files


def first_then(first, then, seen):
    """A prompt answer: first (a medium, or (medium, key)) at the first
    prompt, then at every later one; seen gets each prompt's screen."""
    def answer(number, text, index):
        seen.append(text)
        return first if index == 0 else then
    return answer


def strip_attribute_records(root):
    """Archive bits back to set, as before any backup (the layer's record)."""
    for base, dirs, files in os.walk(root):
        for n in dirs + files:
            try:
                os.removexattr(os.path.join(base, n), "user.os2.attrib")
            except OSError:
                pass


class FatImages(z.TestCase):

    def back_up(self, ws, src, media, options=(), cwd_name="cwd", answer=None, inserted=None):
        """zarnsav /S [options] C:\\ with disk n of media inserted when asked
        for; the drive is empty at the start unless a medium is inserted."""
        ws.map_drive("C", src)
        if inserted:
            ws.insert("A", inserted)
        else:
            ws.eject("A")
        cwd = ws.mkdir(cwd_name)
        t = ws.terminal(["zarnsav", "/S"] + list(options) + ["C:\\"], cwd=cwd)
        code, prompts = ri.drive(t, ws, answer or ri.by_number(media))
        self.assertEqual(code, 0, t.text())
        return cwd, prompts, t

    def restore(self, ws, media, options=(), name="out"):
        out = ws.mkdir(name)
        ws.map_drive("C", out)
        ws.eject("A")
        t = ws.terminal(["zarnload"] + list(options), cwd=ws.mkdir(name + "-cwd"))
        code, _ = ri.drive(t, ws, ri.by_number(media))
        self.assertEqual(code, 0, t.text())
        return out

    def list_set(self, ws, media):
        code, t, catalog = ri.list_set(ws, media)
        self.assertEqual(code, 0, t.text())
        return t.text(), catalog

    def assert_restored(self, out, files):
        self.assertEqual(ri.read_tree(out), {k.lower(): v for k, v in files.items()})

    def test_set_across_three_images_as_other_tools_see_it(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 3400000)
        images = [fat_image(ws, "disk%d.img" % i) for i in (1, 2, 3)]
        cwd, _, _ = self.back_up(ws, src, images)

        # A sound file system on every image, one archive file each, dated
        # with the set stamp.
        catalog = bs.read_catalog(os.path.join(cwd, "ZARNSAV.DIR"))
        stamp = stamp_text(catalog[0]["date"], catalog[0]["time"])
        archives = []
        for i, image in enumerate(images, start=1):
            name = "ZARNPACK.%03d" % i
            self.assertEqual(fsck_findings(image), "", image)
            self.assertEqual(mdir_names(image), [name])
            listing = mtools("mdir", "-i", image, "::" + name).stdout.decode("cp437")
            self.assertIn(stamp, listing)
            path = ws.path("mcopy.%03d" % i)
            with open(path, "wb") as f:
                f.write(mread(image, name))
            archives.append(path)

        # Read independently of the layer, the archive files are a sound set
        # of this tree.
        s = bs.BackupSet(archives)
        for e in s.entries:
            if e.type not in (bs.REC_DIR, bs.REC_DIR_EA):
                rel = e.name[3:].replace("\\", "/")
                self.assertEqual(e.data, files[rel], e.name)

        # They hold exactly what directory disks of a 1.44 MB floppy's free
        # space get from the same backup.
        strip_attribute_records(src)
        disks = [ws.virtual_floppy("dir%d" % i, capacity=FAT_144_FREE) for i in (1, 2, 3)]
        self.back_up(ws, src, disks, cwd_name="cwd-dir")
        for i, (disk, archive) in enumerate(zip(disks, archives), start=1):
            with open(os.path.join(disk, "ZARNPACK.%03d" % i), "rb") as f, open(archive, "rb") as g:
                self.assertEqual(f.read(), g.read(), "archive file %d" % i)

        # zarnload restores the tree from the images, zarnlist lists it.
        self.assert_restored(self.restore(ws, images), files)
        text, listed = self.list_set(ws, images)
        self.assertNotIn("block errors", text)
        self.assertEqual(len([l for l in listed if not l["set_line"]]), len(s.entries))
        for image in images:
            self.assertEqual(fsck_findings(image), "")

    def test_set_copied_onto_images_with_mcopy_restores(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 2000000)
        disks = [ws.virtual_floppy("dir%d" % i, capacity=FAT_144_FREE) for i in (1, 2)]
        self.back_up(ws, src, disks)
        images = []
        for i, disk in enumerate(disks, start=1):
            image = fat_image(ws, "copy%d.img" % i)
            # -m keeps the modification time: the set stamp.
            mtools("mcopy", "-m", "-i", image, os.path.join(disk, "ZARNPACK.%03d" % i), "::")
            images.append(image)
        self.assert_restored(self.restore(ws, images), files)

    def test_other_floppy_sizes_and_verify(self):
        for kilobytes, options in ((720, ["/V"]), (1200, []), (2880, ["/V"])):
            with self.subTest(kilobytes=kilobytes):
                ws = self.workspace()
                src, files = source_tree(ws, "src", kilobytes * 1024 * 3 // 2)
                images = [fat_image(ws, "d%d.img" % i, kilobytes) for i in (1, 2, 3)]
                _, prompts, _ = self.back_up(ws, src, images, options)
                used = [p[0] for p in prompts]
                self.assertEqual(used, ["001", "002"])
                for i, image in enumerate(images[:2], start=1):
                    self.assertEqual(fsck_findings(image), "")
                    self.assertEqual(mdir_names(image), ["ZARNPACK.%03d" % i])
                self.assert_restored(self.restore(ws, images), files)

    def test_kill_all_deletes_everything_but_the_label(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 100000)
        image = fat_image(ws, "k.img")
        mtools("mlabel", "-i", image, "::KEEPME")
        mtools("mmd", "-i", image, "::OLD")
        mtools("mmd", "-i", image, "::OLD/DEEPER")
        mput(ws, image, "OLD/DEEPER/F.TXT", b"x")
        mput(ws, image, "LOOSE.TXT", b"y" * 5000)
        mput(ws, image, "LOCKED.SYS", b"z")
        mtools("mattrib", "-i", image, "+r", "+h", "+s", "::LOCKED.SYS")
        # /K needs to see a removable disk in the drive at the start.
        self.back_up(ws, src, [image], ["/K"], inserted=image)
        self.assertEqual(mdir_names(image), ["ZARNPACK.001"])
        self.assertIn("KEEPME", mtools("mlabel", "-s", "-i", image, "::").stdout.decode())
        self.assertEqual(fsck_findings(image), "")
        self.assert_restored(self.restore(ws, [image]), files)

    def test_old_backup_disk_deleted_with_d(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 100000)
        image = fat_image(ws, "old.img")
        mput(ws, image, "ZARNPACK.003", b"old set" * 100)
        mput(ws, image, "ZARNPACK.004", b"old set")
        seen = []

        self.back_up(ws, src, [image], answer=first_then(image, (None, "d"), seen))
        self.assertIn("Old backup disk", seen[1])
        self.assertIn("or D to delete old backups", seen[1])
        self.assertEqual(mdir_names(image), ["ZARNPACK.001"])
        self.assertEqual(fsck_findings(image), "")

    def test_full_disks_offer_d_to_delete_what_is_on_them(self):
        # One disk with a little room left, one with none at all.
        for room in (20000, 0):
            with self.subTest(room=room):
                ws = self.workspace()
                src, files = source_tree(ws, "src", 100000)
                image = fat_image(ws, "full.img")
                mtools("mmd", "-i", image, "::KEEP")
                mput(ws, image, "KEEP/STUFF.BIN", bytes(FAT_144_FREE - 512 - room))
                seen = []

                self.back_up(ws, src, [image], answer=first_then(image, (None, "d"), seen))
                self.assertIn("Not enough space on disk", seen[1])
                self.assertIn("or D to delete existing files", seen[1])
                self.assertEqual(mdir_names(image), ["ZARNPACK.001"])
                self.assertEqual(fsck_findings(image), "")
                self.assert_restored(self.restore(ws, [image]), files)

    def test_write_protected_image_then_a_good_one(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 100000)
        protected = fat_image(ws, "protected.img")
        os.chmod(protected, 0o444)
        good = fat_image(ws, "good.img")
        seen = []

        self.back_up(ws, src, [good], answer=first_then(protected, good, seen))
        self.assertIn("Disk is write protected", seen[1])
        self.assertEqual(mdir_names(protected), [])
        self.assertEqual(mdir_names(good), ["ZARNPACK.001"])

    def test_unformatted_images_and_the_format_program(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 100000)
        blank = ws.image_floppy("blank.img")
        good = fat_image(ws, "good.img")
        seen = []

        self.back_up(ws, src, [good], answer=first_then(blank, good, seen))
        self.assertIn("Error reading floppy disk:26", seen[1])

        # With /W, mformat formats the image in the drive (through the
        # drive's link, so whatever image is inserted).
        images = [ws.image_floppy("blank%d.img" % i) for i in (1, 2)]
        big, big_files = source_tree(ws, "big", 2000000)
        link = ws.path(".links", "A")
        program = "/Wmformat -C -i %s -f 1440 ::" % link
        cwd, prompts, _ = self.back_up(ws, big, images, [program], cwd_name="cwd-format")
        for i, image in enumerate(images, start=1):
            self.assertEqual(fsck_findings(image), "")
            self.assertEqual(mdir_names(image), ["ZARNPACK.%03d" % i])
        self.assert_restored(self.restore(ws, images), big_files)

    def test_append_to_a_set_on_images(self):
        ws = self.workspace()
        first, first_files = source_tree(ws, "first", 1700000)
        second = ws.tree("second", {"later.txt": b"appended later\r\n" * 100})
        images = [fat_image(ws, "a%d.img" % i) for i in (1, 2, 3)]
        self.back_up(ws, first, images)
        self.assertEqual(mdir_names(images[2]), [])
        offered = []

        def answer(number, text, index):
            if number is None:  # the last disk of the set is asked for
                offered.append(text)
                return images[0] if len(offered) == 1 else images[1]
            return images[int(number) - 1]
        self.back_up(ws, second, images, ["/A"], cwd_name="cwd-append", answer=answer)
        self.assertIn("Not last disk", offered[1])
        for image in images[:2]:
            self.assertEqual(fsck_findings(image), "")
        expected = dict(first_files)
        expected["later.txt"] = b"appended later\r\n" * 100
        self.assert_restored(self.restore(ws, [im for im in images if mdir_names(im)]), expected)

    def test_files_backed_up_from_an_image_and_restored_onto_one(self):
        ws = self.workspace()
        source = fat_image(ws, "source.img")
        rng = random.Random(5)
        files = {"README.TXT": b"on a floppy\r\n" * 30, "DATA/TABLE.BIN": bytes(30000),
                 "DATA/NOISE.BIN": rng.randbytes(40000), "DATA/DEEP/EMPTY.DAT": b""}
        mtools("mmd", "-i", source, "::DATA")
        mtools("mmd", "-i", source, "::DATA/DEEP")
        for name, data in files.items():
            mput(ws, source, name, data, stamp=1000000000)  # 9 Sep 2001
        disk = ws.virtual_floppy("disk")
        self.back_up(ws, source, [disk])
        # The backup cleared the archive bits on the source image.
        attributes = mtools("mattrib", "-i", source, "::README.TXT").stdout.decode()
        self.assertFalse(attributes.lstrip().startswith("A"), attributes)
        self.assertEqual(fsck_findings(source), "")

        target = fat_image(ws, "target.img")
        ws.map_drive("C", target)
        ws.eject("A")
        t = ws.terminal(["zarnload"], cwd=ws.mkdir("restore-cwd"))
        code, _ = ri.drive(t, ws, ri.by_number([disk]))
        self.assertEqual(code, 0, t.text())
        self.assertEqual(fsck_findings(target), "")
        for name, data in files.items():
            self.assertEqual(mread(target, name), data, name)
        # Restored with the times the source had.
        for name in ("README.TXT", "DATA/NOISE.BIN"):
            self.assertEqual(mdir_stamp(target, name), "2001-09-09   1:46", name)

    def test_raw_mode_writes_over_the_file_system(self):
        ws = self.workspace()
        src, files = source_tree(ws, "src", 60000)
        image = fat_image(ws, "both.img")
        mput(ws, image, "OLD.TXT", b"old file")
        _, prompts, t = self.back_up(ws, src, [image], ["/R"])
        self.assertEqual([p[0] for p in prompts], ["001"])
        self.assertEqual(ri.header(image)["marker"], 0xA7)
        self.assert_restored(self.restore(ws, [image]), files)
        # Now a raw disk: to the file calls an unformatted one, to fsck.fat
        # no file system.
        self.assertNotEqual(fsck_findings(image), "")
        seen = []
        good = fat_image(ws, "good.img")

        self.back_up(ws, src, [good], answer=first_then(image, good, seen), cwd_name="cwd-file")
        self.assertIn("Error reading floppy disk:26", seen[1])


if __name__ == "__main__":
    z.run_tests()
