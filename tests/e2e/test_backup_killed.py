"""A backup killed at random moments never costs the user a file: the
user's own file on the FAT image the set is written to keeps every byte
(mcopy) and fsck.fat -n says nothing of it, the catalog keeps every line it
had before the run, and the tree backed up is left byte for byte."""

import os
import random
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
from test_fat_damaged import files_on, tree  # noqa: E402
from raw_images import read_tree  # noqa: E402
from test_fat_images import fat_image, fsck_findings, mput  # noqa: E402

CATALOG = "ZARNSAV.DIR"


class BackupKilled(z.TestCase):

    def test_backup_killed_at_random_onto_an_image(self):
        ws = self.workspace()
        src, _ = tree(ws, "src", 4, [230000] * 5 + [5000, 0])
        ws.map_drive("C", src)
        pristine = fat_image(ws, "pristine.img")
        user = random.Random(5).randbytes(30000)
        mput(ws, pristine, "USER.DAT", user)
        image = ws.path("disk.img")
        ws.insert("A", image)
        cwd = ws.mkdir("cwd")
        args = [z.program("zarnsav"), "/G", "/S", "C:\\"]

        def start():
            shutil.copyfile(pristine, image)
            return subprocess.Popen(args, cwd=cwd, env=ws.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # A whole run first leaves a catalog with lines of its own; every
        # later run starts from it.
        self.assertEqual(start().wait(timeout=120), 0)
        with open(os.path.join(cwd, CATALOG), "rb") as f:
            kept = f.read()
        self.assertTrue(kept)

        def start_from_catalog():
            with open(os.path.join(cwd, CATALOG), "wb") as f:
                f.write(kept)
            return start()

        source = read_tree(src)
        killed = 0
        for trial, returncode in z.kills_at_random(start_from_catalog, trials=15, seed=33, window=0.8):
            killed += returncode == -signal.SIGKILL
            with self.subTest(trial=trial):
                self.assertEqual(files_on(image).get("USER.DAT"), user)
                self.assertNotIn("USER.DAT", fsck_findings(image))
                with open(os.path.join(cwd, CATALOG), "rb") as f:
                    self.assertTrue(f.read().startswith(kept), "catalog lines lost")
                self.assertEqual(read_tree(src), source)
        self.assertGreaterEqual(killed, 8, "most kills should fall while the run is working")


if __name__ == "__main__":
    z.run_tests()
