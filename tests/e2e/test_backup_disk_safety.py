"""End-to-end tests of what zarnsav may delete on a backup disk: D at "Not
enough space on disk" deletes the disk's files only where /K would (a
removable disk in file mode), never on a fixed drive such as a plain host
directory; and a probe file that an earlier, killed run left behind
(#ZARNSAV.###, even with read-only, hidden and system set since) is removed
when the disk is opened instead of making the disk unusable, on directory
disks and FAT images alike.

The plain host directory lies on a small tmpfs mounted in a mount namespace
of this test process (every program it starts inherits it), so nothing is
mounted on the machine itself. Needs root (CAP_SYS_ADMIN), as CI has."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402
import raw_images as ri  # noqa: E402
import test_backup as tb  # noqa: E402
import test_fat_images as fi  # noqa: E402
# The mount namespace of this process, made once, and small tmpfs mounts in it.
from test_backup_moved_block import setUpModule, small_filesystem  # noqa: E402,F401

PROBE = "#ZARNSAV.###"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class DeleteOnlyOnRemovableDisks(z.TestCase):

    def test_d_at_not_enough_space(self):
        ws = self.workspace()
        ws.map_drive("C", ws.tree("src", {"A.TXT": b"a" * 3000, "SUB/B.TXT": b"b" * 500}))

        removable = ws.virtual_floppy("removable", capacity=tb.FLOPPY)
        fixed_medium = ws.virtual_floppy("fixed", capacity=tb.FLOPPY, removable=False)
        host_dir = small_filesystem(self, ws.path("hostdir"), 16)  # 64 KiB
        for disk, filler in ((removable, tb.FLOPPY - 20000), (fixed_medium, tb.FLOPPY - 20000),
                             (host_dir, 50000)):
            write(os.path.join(disk, "KEEP", "STUFF.BIN"), bytes(filler))
            write(os.path.join(disk, "NOTE.TXT"), b"the user's own file\n")

        # (disk, is D offered)
        cases = [(removable, True), (fixed_medium, False), (host_dir, False)]
        for disk, offered in cases:
            with self.subTest(disk=os.path.basename(disk)):
                before = ri.read_tree(disk)
                spare = ws.virtual_floppy("spare-" + os.path.basename(disk))
                seen = []

                def answer(run, number, row, lines):
                    seen.append((row, lines[2]))
                    if len(seen) == 1:
                        run.t.send("Enter")
                    elif offered:
                        run.t.type("d")
                    else:
                        # D is not among the keys: it is ignored, and the
                        # prompt waits on until another disk comes.
                        run.t.type("d")
                        run.t.wait_for("Not enough space on disk")
                        run.ws.insert("A", spare)
                        run.t.send("Enter")
                    return True

                run = tb.Run(self, ws, ["/S", "C:\\"], [disk], cwd=ws.mkdir("cwd-" + os.path.basename(disk)),
                             on_prompt=answer)
                self.assertEqual(run.code, 0, run.text())
                self.assertIn("Not enough space on disk", seen[1][1])
                self.assertEqual("or D to delete existing files" in seen[1][0], offered, seen[1][0])
                if offered:
                    self.assertEqual(sorted(ri.read_tree(disk)), [".zarn-medium", "zarnpack.001"])
                    bs.BackupSet([os.path.join(disk, "ZARNPACK.001")])
                else:
                    self.assertEqual(ri.read_tree(disk), before)
                    bs.BackupSet([os.path.join(spare, "ZARNPACK.001")])


class LeftoverProbeFile(z.TestCase):

    def back_up(self, ws, medium):
        ws.insert("A", medium)
        r = ws.run_plain(["zarnsav", "/G", "C:\\"], cwd=ws.mkdir("cwd-" + os.path.basename(medium)))
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))

    def test_leftover_removed_when_the_disk_is_opened(self):
        ws = self.workspace()
        ws.map_drive("C", ws.tree("src", {"A.TXT": b"a" * 3000}))
        # (name, attributes as the layer keeps them: 0, or read-only, hidden
        # and system as a user or another tool may have set them since)
        for name, flags in (("plain", 0), ("protected", 0x07)):
            with self.subTest(medium="directory", leftover=name):
                disk = ws.virtual_floppy("dir-" + name)
                write(os.path.join(disk, PROBE), b"")
                if flags:
                    tb.set_dos_attributes(os.path.join(disk, PROBE), flags)
                self.back_up(ws, disk)
                self.assertEqual(sorted(os.listdir(disk)), [".zarn-medium", "ZARNPACK.001"])

            with self.subTest(medium="FAT image", leftover=name):
                image = fi.fat_image(ws, "img-" + name)
                empty = ws.path("empty")
                write(empty, b"")
                fi.mtools("mcopy", "-i", image, empty, "::" + PROBE)
                if flags:
                    fi.mtools("mattrib", "-i", image, "+r", "+h", "+s", "::" + PROBE)
                self.assertIn(PROBE, fi.mdir_names(image))
                self.back_up(ws, image)
                self.assertEqual(fi.mdir_names(image), ["ZARNPACK.001"])
                self.assertEqual(fi.fsck_findings(image), "")


if __name__ == "__main__":
    z.run_tests()
