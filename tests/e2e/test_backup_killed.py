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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
from test_fat_damaged import files_on, tree  # noqa: E402
from test_fat_images import fat_image, fsck_findings, mput  # noqa: E402

CATALOG = "ZARNSAV.DIR"


def tree_bytes(top):
    found = {}
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = f.read()
    return found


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

        # Whole runs first: they leave a catalog with lines of their own, and
        # the time a whole (warm) run takes, within which the kills fall.
        whole = 60.0
        for _ in range(2):
            began = time.monotonic()
            self.assertEqual(start().wait(timeout=120), 0)
            whole = min(whole, time.monotonic() - began)
        with open(os.path.join(cwd, CATALOG), "rb") as f:
            catalog = f.read()
        self.assertTrue(catalog)
        source = tree_bytes(src)

        rng = random.Random(33)
        killed = 0
        for trial in range(15):
            with open(os.path.join(cwd, CATALOG), "wb") as f:
                f.write(catalog)
            p = start()
            time.sleep(rng.uniform(0, 0.8 * whole))
            p.send_signal(signal.SIGKILL)
            killed += p.wait(timeout=60) == -signal.SIGKILL
            with self.subTest(trial=trial):
                self.assertEqual(files_on(image).get("USER.DAT"), user)
                self.assertNotIn("USER.DAT", fsck_findings(image))
                with open(os.path.join(cwd, CATALOG), "rb") as f:
                    self.assertTrue(f.read().startswith(catalog), "catalog lines lost")
                self.assertEqual(tree_bytes(src), source)
        self.assertGreaterEqual(killed, 8, "most kills should fall while the run is working")


if __name__ == "__main__":
    z.run_tests()
