"""Symbolic links in a tree never lead a program outside the drive the user
mapped: a restore into a tree whose links point outside (an absolute link
to a directory, a link to a file, a relative link climbing with ..) leaves
everything outside byte for byte and time for time as it was, with and
without /W; a backup of a tree with such links takes nothing from outside."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

STAMP = 1590000000
SET = {
    "SCR/LDIR/NEW.TXT": b"new file in LDIR\n",
    "SCR/LINK.TXT": b"stored LINK.TXT\n",
    "SCR/UP/VICTIM.TXT": b"stored VICTIM.TXT\n",
    "SCR/KEEP.TXT": b"an ordinary file\n",
    "SCR/INSIDE.TXT": b"stored INSIDE.TXT\n",
    "SCR/DANGLING.TXT": b"stored DANGLING.TXT\n",
}
VICTIM = b"the victim's own bytes\n"
# Files restored before the ones through links, so that the restore has new
# files made ahead when it meets them (the layer makes them once a few
# creates have been made).
SET.update({"SCR/A%02d.TXT" % i: b"filler %d\n" % i for i in range(24)})


def snapshot(top):
    """Every entry below top: kind, bytes of files, modification time."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            entry = (st.st_mode, st.st_mtime_ns)
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    entry += (f.read(),)
            seen[os.path.relpath(p, top)] = entry
    return seen


class LinksInDrive(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        src = self.ws.tree("src", SET)
        for rel in SET:
            os.utime(os.path.join(src, rel), (STAMP, STAMP))
        self.cwd = self.ws.mkdir("cwd")
        self.disk = self.ws.virtual_floppy("disk1")
        self.ws.map_drive("C", src)
        self.ws.insert("A", self.disk)
        r = self.ws.run_plain(["zarnsav", "/G", "/S", "C:\\"], cwd=self.cwd)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        # Outside the drive: a victim file and directory, old times.
        self.outside = self.ws.tree("outside", {"VICTIM.TXT": VICTIM, "NOTE.TXT": b"note\n"})
        for rel in ("VICTIM.TXT", "NOTE.TXT", ""):
            os.utime(os.path.join(self.outside, rel), (STAMP - 86400, STAMP - 86400))

    def target_with_links(self):
        """A target tree whose names of the set are links out of the drive."""
        target = self.ws.mkdir("target%d" % len(os.listdir(self.ws.root)))
        scr = os.path.join(target, "SCR")
        os.mkdir(scr)
        os.symlink(self.outside, os.path.join(scr, "LDIR"))
        os.symlink(os.path.join(self.outside, "VICTIM.TXT"), os.path.join(scr, "LINK.TXT"))
        os.symlink(os.path.relpath(self.outside, scr), os.path.join(scr, "UP"))
        os.symlink("NOWHERE.TXT", os.path.join(scr, "DANGLING.TXT"))
        # A link that stays inside: absolute from the drive's root.
        with open(os.path.join(scr, "OTHER.TXT"), "wb") as f:
            f.write(b"other\n")
        os.symlink("/SCR/OTHER.TXT", os.path.join(scr, "INSIDE.TXT"))
        self.assertTrue(os.path.samefile(os.path.join(scr, "UP", "VICTIM.TXT"),
                                         os.path.join(self.outside, "VICTIM.TXT")))
        return target

    def restore(self, target, options, disk=None):
        self.ws.map_drive("C", target)
        self.ws.insert("A", disk or self.disk)
        return self.ws.run_plain(["zarnload", "/G"] + options, cwd=self.cwd)

    def test_restore_never_writes_outside(self):
        before = snapshot(self.outside)
        for options in ([], ["/W"]):
            with self.subTest(options=options):
                target = self.target_with_links()
                r = self.restore(target, options)
                out = r.stdout.decode("cp437", "replace")
                self.assertEqual(snapshot(self.outside), before, out)
                scr = os.path.join(target, "SCR")
                # Files the links do not stand in the way of come back.
                with open(os.path.join(scr, "KEEP.TXT"), "rb") as f:
                    self.assertEqual(f.read(), SET["SCR/KEEP.TXT"])
                # The directory links stay links; nothing was made through them.
                self.assertTrue(os.path.islink(os.path.join(scr, "LDIR")))
                self.assertTrue(os.path.islink(os.path.join(scr, "UP")))
                # A link leading out of the drive, or dangling, leads
                # nowhere: without /W the name stays the link; /W replaces
                # the name (an older file), the link itself, never what it
                # names. So does a link that leads inside.
                for name in ("LINK.TXT", "DANGLING.TXT", "INSIDE.TXT"):
                    path = os.path.join(scr, name)
                    self.assertEqual(os.path.islink(path), not options, name)
                    if options:
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), SET["SCR/" + name], name)
                        self.assertEqual(os.stat(path).st_mtime, STAMP, name)
                self.assertFalse(os.path.exists(os.path.join(scr, "NOWHERE.TXT")))
                with open(os.path.join(scr, "OTHER.TXT"), "rb") as f:
                    self.assertEqual(f.read(), b"other\n")
                self.assertNotEqual(r.returncode, 0, out)  # the entries through LDIR and UP failed

    def test_restore_to_the_current_directory_stays_below_it(self):
        # /A takes names without a drive below the current directory: a
        # link there that leads out of it leads nowhere, with or without /W.
        before = snapshot(self.outside)
        for options in (["/A"], ["/A", "/W"]):
            with self.subTest(options=options):
                cwd = self.ws.mkdir("acwd%d" % len(options))
                scr = os.path.join(cwd, "SCR")
                os.mkdir(scr)
                os.symlink(self.outside, os.path.join(scr, "LDIR"))
                os.symlink(os.path.relpath(self.outside, scr), os.path.join(scr, "UP"))
                self.ws.insert("A", self.disk)
                r = self.ws.run_plain(["zarnload", "/G"] + options, cwd=cwd)
                out = r.stdout.decode("cp437", "replace")
                self.assertEqual(snapshot(self.outside), before, out)
                with open(os.path.join(scr, "KEEP.TXT"), "rb") as f:
                    self.assertEqual(f.read(), SET["SCR/KEEP.TXT"])
                self.assertRegex(out, r"SCR\\LDIR\\NEW\.TXT +Not created")
                self.assertNotEqual(r.returncode, 0, out)
        # A link in the current directory itself leading out of it is no way
        # to the names below it.
        cwd = self.ws.mkdir("acwd-link")
        os.symlink(self.outside, os.path.join(cwd, "SCR"))
        r = self.ws.run_plain(["zarnload", "/G", "/A"], cwd=cwd)
        out = r.stdout.decode("cp437", "replace")
        self.assertEqual(snapshot(self.outside), before, out)
        self.assertRegex(out, r"SCR\\KEEP\.TXT +Not created")
        self.assertNotEqual(r.returncode, 0, out)

    def test_backup_takes_nothing_from_outside(self):
        tree = self.ws.tree("tree", {"DATA/OWN.TXT": b"own\n"})
        os.symlink(os.path.join(self.outside, "VICTIM.TXT"), os.path.join(tree, "DATA", "ABS.TXT"))
        os.symlink("../../outside/VICTIM.TXT", os.path.join(tree, "DATA", "REL.TXT"))
        os.symlink(self.outside, os.path.join(tree, "DATA", "LDIR"))
        disk = self.ws.virtual_floppy("disk2")
        self.ws.map_drive("C", tree)
        self.ws.insert("A", disk)
        r = self.ws.run_plain(["zarnsav", "/G", "/S", "C:\\"], cwd=self.cwd)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        # Restored into an empty drive: only what lies inside came along.
        empty = self.ws.mkdir("empty")
        self.restore(empty, [], disk)
        restored = snapshot(empty)
        contents = [e[2] for e in restored.values() if len(e) > 2]
        self.assertIn(b"own\n", contents)
        self.assertNotIn(VICTIM, contents, sorted(restored))
        self.assertNotIn(b"note\n", contents, sorted(restored))


if __name__ == "__main__":
    z.run_tests()
