"""End-to-end tests of zarnsav when the short last block of a disk cannot be
written: the disk's real free space is smaller than it reports (its host
directory or image lies on a small tmpfs), so the write fails for real. The
block goes to the next disk and is filled up there to the block size from
the stream that follows; the whole set is then restored by zarnload and
listed by zarnlist. File mode and raw mode.

The tmpfs mounts live in a mount namespace of this test process (made at
the start; every program the tests start inherits it), so nothing is
mounted on the machine itself. Needs root (CAP_SYS_ADMIN), as CI has."""

import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402
import raw_images as ri  # noqa: E402

PAGE = z.PAGE


def setUpModule():
    z.enter_private_mount_namespace()


small_filesystem = z.small_filesystem


def source_tree(ws, big):
    rng = random.Random(12)
    files = {"A.BIN": rng.randbytes(big), "B.TXT": b"after the moved block\n" * 50,
             "C.TXT": b"c" * 3000, "D/E.TXT": b"in a subdirectory\n"}
    return ws.tree("src", files), files


class MovedShortBlock(z.TestCase):

    def restore_and_list(self, ws, media, files, stored_names):
        """The whole set restored to a fresh drive C and listed."""
        out = ws.mkdir("out")
        ws.map_drive("C", out)
        ws.eject("A")
        t = ws.terminal(["zarnload"], cwd=ws.mkdir("restore-cwd"))
        code, _ = ri.drive(t, ws, ri.by_number(media))
        self.assertEqual(code, 0, t.text())
        self.assertEqual(ri.read_tree(out), {k.lower(): v for k, v in files.items()})

        code, t, catalog = ri.list_set(ws, media)
        self.assertEqual(code, 0, t.text())
        self.assertNotIn("block errors", t.text())
        self.assertNotIn("error", t.text().lower())
        listed = [line["name"] for line in catalog if not line["set_line"]]
        self.assertEqual(listed, stored_names)

    def backup(self, ws, args, media):
        ws.eject("A")
        t = ws.terminal(["zarnsav"] + args, cwd=ws.mkdir("cwd"))
        code, prompts = ri.drive(t, ws, ri.by_number(media))
        self.assertEqual(code, 0, t.text())
        self.assertEqual([p[0] for p in prompts], ["001", "002"])
        self.assertIn("(KEEP THIS FLOPPY)", prompts[1][1])

    def test_file_mode(self):
        ws = self.workspace()
        src, files = source_tree(ws, 1500000)
        ws.map_drive("C", src)
        # Disk 1 says 40 blocks and 19968 bytes are free, but its file
        # system holds the descriptor, 40 blocks and two pages more: the
        # short 41st block fails part way.
        capacity = 40 * bs.BLOCK_SIZE + 19968
        disk1 = small_filesystem(self, ws.path("disk1"), 1 + 40 * bs.BLOCK_SIZE // PAGE + 2)
        ws.virtual_floppy("disk1", capacity=capacity)
        disk2 = ws.virtual_floppy("disk2")
        self.backup(ws, ["/N", "/S", "C:\\"], [disk1, disk2])

        archives = [os.path.join(disk1, "ZARNPACK.001"), os.path.join(disk2, "ZARNPACK.002")]
        self.assertEqual(os.path.getsize(archives[0]), 40 * bs.BLOCK_SIZE)   # kept: the blocks before
        # Read by size: every block but the set's last has the block size,
        # the moved one (first on disk 2) included.
        s = bs.BackupSet(archives)
        self.assertEqual(s.blocks[40].disk, 2)
        self.assertEqual(s.blocks[40].size, bs.BLOCK_SIZE)
        self.assertEqual(s.entry("C:\\A.BIN").data, files["A.BIN"])
        self.restore_and_list(ws, [disk1, disk2], files, s.names())

    def test_raw_mode(self):
        ws = self.workspace()
        src, files = source_tree(ws, 1560000)
        ws.map_drive("C", src)
        # A 1.44 MB image whose file system holds all of it but the page with
        # sectors 9 to 16 of track 0: tracks 1 to 159 are written, the short
        # last block (track 0 behind the header sector) is not. The page of
        # the header sector is there already.
        small = small_filesystem(self, ws.path("small"), ri.IMAGE_SIZE // PAGE - 1)
        image1 = os.path.join(small, "disk1.img")
        with open(image1, "wb") as f:
            f.write(bytes(PAGE))
            f.truncate(ri.IMAGE_SIZE)
        image2 = ws.image_floppy("disk2.img")
        self.backup(ws, ["/R", "/N", "/S", "C:\\"], [image1, image2])

        self.assertEqual(ri.header(image1)["count"], (ri.TRACKS - 1) * ri.TRACK)
        b2 = ri.blocks(image2)
        self.assertEqual(len(b2[0][1]), ri.TRACK)   # the moved block, filled up
        s = ri.backup_set(ws, [image1, image2])
        self.assertEqual(s.entry("C:\\A.BIN").data, files["A.BIN"])
        self.restore_and_list(ws, [image1, image2], files, s.names())


if __name__ == "__main__":
    z.run_tests()
