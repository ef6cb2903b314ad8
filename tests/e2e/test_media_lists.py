"""Lists of media without a terminal: ZARN_DRIVE_A holding several images
separated by ":", standard input /dev/null, output to a file. The backup
takes the images in order, the readers find each disk of the set in a
shuffled list; what cannot be supplied ends the run at once with a message
that names the drive and the disk."""

import itertools
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

FLOPPY_KB = 1440


def blank_images(ws, prefix, count):
    """Blank 1.44 MB FAT images made with mformat, as a user would."""
    paths = []
    for i in range(count):
        p = ws.path("%s%02d.img" % (prefix, i + 1))
        subprocess.run(["mformat", "-C", "-f", str(FLOPPY_KB), "-i", p, "::"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        paths.append(p)
    return paths


def holds_set(image):
    """Whether the image holds an archive file, by mtools' own reading."""
    r = subprocess.run(["mdir", "-b", "-i", image, "::"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return b"ZARNPACK" in r.stdout.upper()


def run(ws, args, cwd, drive_a, timeout=120, keys=None):
    """The program with standard input /dev/null (or keys from a pipe) and its
    output to a file."""
    env = ws.env()
    env.pop("ZARN_DRIVE_A", None)
    if drive_a is not None:
        env["ZARN_DRIVE_A"] = drive_a
    out_path = os.path.join(cwd, "out.txt")
    with open(out_path, "wb") as out:
        r = subprocess.run(z._resolve(list(args)), stdout=out, stderr=subprocess.STDOUT, cwd=cwd, env=env,
                           timeout=timeout, **({"input": keys} if keys else {"stdin": subprocess.DEVNULL}))
    with open(out_path, "rb") as f:
        output = f.read().decode("utf-8", "replace")
    log = ""
    for name in ("ZARNSAV.LOG", "ZARNLOAD.LOG"):
        p = os.path.join(cwd, name)
        if os.path.exists(p):
            with open(p, "rb") as f:
                log += f.read().decode("cp437")
    return r.returncode, output, log


class MediaLists(z.TestCase):

    def source(self, ws):
        rng = random.Random(23)
        files = {"notes/readme.txt": "a list of media\n" * 3000, "empty.txt": ""}
        for i in range(5):  # incompressible: the set spans three floppies
            files["data/part%d.bin" % i] = bytes(rng.getrandbits(8) for _ in range(700000))
        return ws.tree("src", files)

    def test_backup_restore_verify_and_list_from_lists(self):
        ws = self.workspace()
        src = self.source(ws)
        ws.map_drive("C", src)
        images = blank_images(ws, "blank", 8)

        # No /G: the first image is in the drive, the first prompt goes on.
        rc, out, log = run(ws, ["zarnsav", "/S", "C:\\"], ws.mkdir("cwd-backup"), ":".join(images))
        self.assertEqual(rc, 0, out)
        used = [p for p in images if holds_set(p)]
        self.assertEqual(used, images[:len(used)])
        self.assertGreaterEqual(len(used), 3)
        for p in used:
            fsck = subprocess.run(["fsck.fat", "-n", p], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(fsck.returncode, 0, fsck.stdout.decode("utf-8", "replace"))
        for p in used[1:]:  # each image the list put in is named in the log and the output
            self.assertIn("Drive A: " + p, log)
            self.assertIn("Drive A: " + p, out)

        # A second set on its own image: the readers must keep to one set.
        other = ws.tree("other", {"other.txt": "another set\n"})
        ws.map_drive("C", other)
        other_image = blank_images(ws, "other", 1)[0]
        rc, out, _ = run(ws, ["zarnsav", "/G", "C:\\"], ws.mkdir("cwd-other"), other_image)
        self.assertEqual(rc, 0, out)
        ws.map_drive("C", src)

        shuffled = list(used)
        random.Random(7).shuffle(shuffled)
        if shuffled == used:
            shuffled.reverse()
        media = ":".join(shuffled[:1] + [images[-1]] + shuffled[1:])
        cases = [
            # what, program and options, expected exit code
            ("restore", ["zarnload", "/A"], 0),
            ("verify", ["zarnload", "/V"], 0),
            ("list", ["zarnlist", "/T"], 0),
        ]
        for what, args, code in cases:
            with self.subTest(what=what):
                cwd = ws.mkdir("cwd-" + what)
                rc, out, log = run(ws, args, cwd, media)
                self.assertEqual(rc, code, out)
                # Disk after disk in order, each from the image that holds it.
                taken = re.findall(r"Drive A: (\S+)", out)
                self.assertEqual(taken, used, out)
                if what == "list":  # the table of contents names every file in full
                    for name in ["notes\\readme.txt", "empty.txt"] + ["data\\part%d.bin" % i for i in range(5)]:
                        self.assertRegex(out, r"(?m) C:\\%s$" % re.escape(name), out)
                if what == "restore":
                    diff = subprocess.run(["diff", "-r", src, cwd + "/"],
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    only = [l for l in diff.stdout.decode().splitlines()
                            if not re.match(r"Only in %s/?: (out.txt|ZARNLOAD.LOG)$" % re.escape(cwd), l)]
                    self.assertEqual(only, [])

        # The other set's image first: the readers read that set alone.
        rc, out, _ = run(ws, ["zarnlist"], ws.mkdir("cwd-list-other"), ":".join([other_image] + shuffled))
        self.assertEqual(rc, 0, out)
        self.assertEqual(re.findall(r"Drive A: (\S+)", out), [other_image])

        # A list too short for the set: a clear end, not a hang.
        short = ":".join(used[:-1] + [images[-1]])
        rc, out, log = run(ws, ["zarnload", "/A"], ws.mkdir("cwd-short"), short, timeout=60)
        self.assertEqual(rc, 2, out)
        message = "No medium with disk %03d in drive A:, and no terminal to ask for one" % len(used)
        self.assertIn(message, out)
        self.assertIn(message, log)

    def test_a_list_too_short_for_the_backup(self):
        ws = self.workspace()
        ws.map_drive("C", self.source(ws))
        images = blank_images(ws, "short", 2)
        cwd = ws.mkdir("cwd")
        rc, out, log = run(ws, ["zarnsav", "/S", "C:\\"], cwd, ":".join(images), timeout=60)
        self.assertEqual(rc, 2, out)
        message = "No medium left for disk 003 in drive A:, and no terminal to ask for one"
        self.assertIn(message, out)
        self.assertIn(message, log)
        for p in images:
            self.assertTrue(holds_set(p))

    def test_a_drive_without_its_medium_ends_at_once_with_the_cause(self):
        ws = self.workspace()
        ws.map_drive("C", ws.tree("src", {"a.txt": "a\n"}))
        missing = ws.path("no-such-floppy.img")
        cases = [
            # drive A mapping, the cause the user reads
            (None, "drive A: is not mapped: set ZARN_DRIVE_A"),
            (missing, "ZARN_DRIVE_A=%s: no such file or directory" % missing),
        ]
        programs = [(["zarnsav", "C:\\"], 2, "No medium left for disk 001"),
                    (["zarnload", "/A"], 2, "No medium with disk 001"),
                    (["zarnlist"], 1, "No medium with disk 001")]
        # Returns from a pipe, as many as a script may send, only repeat the
        # prompt a few times for a drive that stays not ready.
        returns = b"\r" * 100000
        for (mapping, cause), (args, code, stop), keys in itertools.product(cases, programs, (None, returns)):
            with self.subTest(program=args[0], mapping=mapping, keys=keys is not None):
                cwd = ws.mkdir("cwd-%s-%s-%s" % (args[0], "unmapped" if mapping is None else "missing",
                                                 "keys" if keys else "eof"))
                rc, out, log = run(ws, args, cwd, mapping, timeout=20, keys=keys)
                self.assertEqual(rc, code, out)
                self.assertIn(cause, out)
                self.assertIn(stop, out)
                self.assertLessEqual(out.count("Insert disk"), 3, out)
                if log:
                    self.assertIn(cause, log)


if __name__ == "__main__":
    z.run_tests()
