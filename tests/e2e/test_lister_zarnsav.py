"""End-to-end: a three-disk set written by zarnsav is listed by zarnlist, and
the catalog lines the lister rebuilds match the backup's own lines for the
same entries (disk offsets aside: the backup counts to the block in which a
header record begins, the lister to the end of the block in which it ends)."""

import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
from test_lister import Lister, PROMPT, parse_catalog  # noqa: E402

BACKUP_PROMPT = re.compile(r"Insert disk (\d\d\d) in drive A: and press Return")
CAPACITY = 120000


def make_tree(ws):
    rng = random.Random(11)
    words = [("w%d" % i).encode() for i in range(200)]

    def text(n):
        out = bytearray()
        while len(out) < n:
            out += rng.choice(words) + b" "
        return bytes(out[:n])

    return ws.tree("src", {
        "readme.txt": text(30000),
        "data/random1.bin": rng.randbytes(120000),
        "data/random2.bin": rng.randbytes(90000),
        "data/zeros.bin": bytes(50000),
        "data/empty.dat": b"",
        "notes/a.txt": text(4000),
        "notes/deeper/b.txt": text(70000),
        "notes/deeper/c.bin": rng.randbytes(60000),
    })


def run_backup(ws, floppies, cwd):
    """zarnsav /S C:\\ in a terminal, each disk inserted when asked for."""
    ws.insert("A", floppies[0])
    t = ws.terminal(["zarnsav", "/S", "C:\\"], cwd=cwd)
    answered = set()
    deadline = time.time() + 120
    while t.exit_code() is None:
        assert time.time() < deadline, "zarnsav did not end:\n" + t.text()
        m = BACKUP_PROMPT.search(t.text())
        if m and m.group(1) not in answered:
            answered.add(m.group(1))
            ws.insert("A", floppies[int(m.group(1)) - 1])
            t.send("Enter")
        time.sleep(0.05)
    return t.exit_code(), t.text()


class ListSetWrittenByBackup(z.TestCase):
    def test_rebuilt_catalog_matches_the_backup_catalog(self):
        ws = self.workspace()
        ws.map_drive("C", make_tree(ws))
        floppies = [ws.virtual_floppy("disk%d" % i, capacity=CAPACITY) for i in (1, 2, 3, 4)]
        backup_cwd = ws.mkdir("backup")
        code, screen = run_backup(ws, floppies, backup_cwd)
        self.assertEqual(code, 0, screen)
        used = [f for i, f in enumerate(floppies, 1)
                if os.path.exists(os.path.join(f, "ZARNPACK.%03d" % i))]
        self.assertEqual(len(used), 3, "the set should span three disks")

        ws.eject("A")
        lister_cwd = ws.mkdir("lister")
        lister = Lister(ws, [], lister_cwd)
        for i, medium in enumerate(used, 1):
            lister.wait_for(PROMPT % i)
            ws.insert("A", medium)
            lister.key("\n")
            lister.wait_for("ZARNSAV disk no %03d - Dated" % i)
        code, out, err = lister.finish()
        self.assertEqual(code, 0, out + err)
        self.assertNotIn("block errors", out)

        with open(os.path.join(backup_cwd, "ZARNSAV.DIR"), "rb") as f:
            backup_lines = parse_catalog(f.read())
        with open(os.path.join(lister_cwd, "ZARNSAV.DIR"), "rb") as f:
            lister_lines = parse_catalog(f.read())
        self.assertEqual(len(lister_lines), len(backup_lines))
        self.assertGreater(len(backup_lines), 10)
        # The set line: same stamp, offset 0 on both sides.
        self.assertEqual(lister_lines[0], backup_lines[0])
        self.assertEqual(lister_lines[0][0], "000")
        disks_seen = set()
        for mine, theirs in zip(lister_lines[1:], backup_lines[1:]):
            # Name, type, date, time and size are the same.
            self.assertEqual(mine[1:5] + mine[6:], theirs[1:5] + theirs[6:])
            # A header record that runs over a disk end is complete only on
            # the next disk.
            self.assertIn(int(mine[0]) - int(theirs[0]), (0, 1), (mine, theirs))
            if mine[0] == theirs[0]:
                self.assertGreater(mine[5], theirs[5], (mine, theirs))
            disks_seen.add(mine[0])
        self.assertEqual(disks_seen, {"001", "002", "003"})


if __name__ == "__main__":
    z.run_tests()
