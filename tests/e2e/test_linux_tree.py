"""A Linux tree backed up and restored as a Linux user finds it again: modes
(set-user-id and sticky too), owners and groups, symbolic links (to a file,
to a directory, dangling, relative), dot files and a dot directory, and
start paths typed in capitals over mixed-case host directories. Checked
with diff -r --no-dereference and stat against the source, with /H and
without, restored with /A, in place and verified with /V. Sets without the
Linux record (written by the independent writer) restore as before; a
damaged or oversized record restores its file with default permissions and
a note; a link on a FAT image is reported and the run goes on."""

import os
import shutil
import stat
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
from stream_writer import Stream, cut_disks  # noqa: E402
from test_fat_images import fat_image, mdir_names, mread  # noqa: E402

TYPED = "C:\\HOME\\ME\\WORK"
WORK = os.path.join("Home", "Me", "Work")
HIDDEN = [".bashrc", os.path.join("Sub", ".profile")]  # dot files; .git is a dot directory


def make_source(ws):
    src = ws.tree("src", {
        WORK + "/run.sh": "#!/bin/sh\necho run\n",
        WORK + "/secret.txt": "password\n",
        WORK + "/suid": "s",
        WORK + "/other.txt": "someone else's\n",
        WORK + "/empty.txt": "",
        WORK + "/.bashrc": "alias l=ls\n",
        WORK + "/.git/HEAD": "ref: refs/heads/main\n",
        WORK + "/Shared/note": "in a sticky directory\n",
        WORK + "/Sub/.profile": "PATH=.\n",
        WORK + "/Sub/Deep/file": "deep\n",
    })
    work = os.path.join(src, WORK)
    for rel, mode in [("run.sh", 0o750), ("secret.txt", 0o600), ("suid", 0o4755), ("empty.txt", 0o640),
                      ("Shared", 0o1777), ("Sub/Deep", 0o750)]:
        os.chmod(os.path.join(work, rel), mode)
    os.chown(os.path.join(work, "other.txt"), 1234, 5678)
    # Given away after its mode: the restore's change of owner clears the
    # set-user-id bit, which the mode set after it must bring back.
    os.chown(os.path.join(work, "suid"), 1234, 5678)
    os.chmod(os.path.join(work, "suid"), 0o4755)
    os.chown(os.path.join(work, "Sub", "Deep"), 1234, 5678)
    os.symlink("run.sh", os.path.join(work, "link.sh"))
    os.symlink("Shared", os.path.join(work, "linkdir"))
    os.symlink("nowhere", os.path.join(work, "dangling"))
    os.symlink("../Deep/file", os.path.join(work, "Sub", "relative"))
    os.lchown(os.path.join(work, "dangling"), 1234, 5678)
    return src


def status(top, leave_out=()):
    """{relative path: (kind, mode, uid, gid, link target)} of a tree, links not followed."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top)
            if rel in leave_out:
                continue
            st = os.lstat(path)
            link = os.readlink(path) if stat.S_ISLNK(st.st_mode) else None
            mode = None if link is not None else stat.S_IMODE(st.st_mode)
            found[rel] = (stat.S_IFMT(st.st_mode), mode, st.st_uid, st.st_gid, link)
    return found


class LinuxTree(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        self.src = make_source(self.ws)
        self.work = os.path.join(self.src, WORK)
        self.cwd = self.ws.mkdir("cwd")

    def back_up(self, options):
        self.sets = getattr(self, "sets", 0) + 1
        target = self.ws.mkdir("set%d" % self.sets)
        self.ws.map_drive("C", self.src)
        self.ws.map_drive("A", target)
        r = self.ws.run_plain(["zarnsav", "/G", "/S"] + options + [TYPED], cwd=self.cwd)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
        with open(os.path.join(self.cwd, "ZARNSAV.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        return log[log.rindex("Backup started"):]

    def restore(self, options, cwd):
        r = self.ws.run_plain(["zarnload", "/G"] + options + ["*"], cwd=cwd)
        with open(os.path.join(cwd, "ZARNLOAD.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        return r.returncode, log[log.rindex("Restore started"):]

    def same_tree(self, restored, leave_out=()):
        r = subprocess.run(["diff", "-r", "--no-dereference"] + ["--exclude=" + os.path.basename(p) for p in leave_out]
                           + [self.work, restored], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        self.assertEqual(status(restored), status(self.work, leave_out))

    def test_restored_as_it_was(self):
        cases = [
            # backup options, hidden files taken, restore in place
            (["/H"], True, False),
            ([], False, False),
            (["/H"], True, True),
        ]
        for options, hidden, in_place in cases:
            with self.subTest(options=options, in_place=in_place):
                log = self.back_up(options)
                if hidden:
                    self.assertNotIn("hidden files not backed up", log)
                else:
                    self.assertIn("%d hidden files not backed up; /H takes them" % len(HIDDEN), log)
                leave_out = () if hidden else HIDDEN
                if in_place:
                    # The tree is gone; the restore makes it again under the
                    # host's names, not the capitals typed.
                    keep = self.ws.path("kept")
                    subprocess.run(["cp", "-a", self.work, keep], check=True)
                    shutil.rmtree(self.work)
                    code, restore_log = self.restore([], self.cwd)
                    self.assertEqual(sorted(os.listdir(os.path.join(self.src, "Home", "Me"))), ["Work"])
                    out = self.work
                    self.work = keep
                else:
                    out_cwd = self.ws.mkdir("out%d" % self.sets)
                    code, restore_log = self.restore(["/A"], out_cwd)
                    out = os.path.join(out_cwd, WORK)
                self.assertEqual(code, 0, restore_log)
                self.same_tree(out, leave_out)
                # /V finds the tree as it was, and then a changed mode and a
                # changed link target.
                self.ws.map_drive("C", os.path.dirname(os.path.dirname(os.path.dirname(out))))
                code, verify_log = self.restore(["/V"] if in_place else ["/V", "/A"],
                                                self.cwd if in_place else os.path.dirname(os.path.dirname(
                                                    os.path.dirname(out))))
                self.assertEqual(code, 0, verify_log)
                os.chmod(os.path.join(out, "secret.txt"), 0o644)
                os.unlink(os.path.join(out, "link.sh"))
                os.symlink("suid", os.path.join(out, "link.sh"))
                code, verify_log = self.restore(["/V"] if in_place else ["/V", "/A"],
                                                self.cwd if in_place else os.path.dirname(os.path.dirname(
                                                    os.path.dirname(out))))
                self.assertEqual(code, 2, verify_log)
                self.assertIn("secret.txt Verify error", verify_log)
                self.assertIn("link.sh Verify error", verify_log)
                if in_place:
                    self.work = os.path.join(self.src, WORK)
                    shutil.rmtree(self.work)
                    subprocess.run(["cp", "-a", keep, self.work], check=True)


def record(kind, mode, version=1):
    return struct.pack("<BBIIIB", version, kind, mode, 0, 0, 0) + b"\0"


class SetsFromElsewhere(z.TestCase):

    def run_set(self, stream, target, args=("/G", "/A", "*")):
        ws = self.ws
        disk = ws.virtual_floppy("disk", capacity=4 * 1024 * 1024)
        with open(os.path.join(disk, "ZARNPACK.001"), "wb") as f:
            f.write(cut_disks(stream.end().records, [10 ** 6])[0])
        ws.map_drive("A", disk)
        r = ws.run_plain(["zarnload"] + list(args), cwd=target)
        with open(os.path.join(target, "ZARNLOAD.LOG"), "rb") as f:
            return r.returncode, f.read().decode("cp437")

    def setUp(self):
        self.ws = self.workspace()
        self.default = 0o666 & ~os.umask(0o022)
        os.umask(0o022)

    def test_without_record_and_with_damaged_ones(self):
        s = Stream()
        s.add_dir("C:\\D")
        s.add_file("C:\\D\\PLAIN", b"no record\n")
        s.add_file("C:\\D\\GOOD", b"mode 600\n", eas=[(b"os2.unix", record(0, 0o600), 0)])
        s.add_file("C:\\D\\VERSION", b"another version\n", eas=[(b"os2.unix", record(0, 0o600, 9), 0)])
        s.add_file("C:\\D\\BIG", b"oversized\n", eas=[(b"os2.unix", b"\x01" * 600, 0)])
        s.add_file("C:\\D\\CUT", b"cut short\n", eas=[(b"os2.unix", record(0, 0o600)[:-1], 0)])
        out = self.ws.mkdir("out")
        code, log = self.run_set(s, out)
        modes = {n: stat.S_IMODE(os.stat(os.path.join(out, "D", n)).st_mode) for n in os.listdir(os.path.join(out, "D"))
                 if not n.startswith("ZARN")}
        self.assertEqual(modes, {"PLAIN": self.default, "GOOD": 0o600, "VERSION": self.default,
                                 "BIG": self.default, "CUT": self.default}, log)
        for name in ("VERSION", "BIG", "CUT"):
            self.assertIn("D\\%s Linux data damaged: default permissions" % name, log)
            with open(os.path.join(out, "D", name), "rb") as f:
                self.assertTrue(f.read().endswith(b"\n"))
        self.assertNotIn("PLAIN Linux", log)
        self.assertNotIn("EA write error", log)
        self.assertEqual(code, 1, log)
        # Nothing of the record became a user attribute.
        self.assertEqual([n for n in os.listxattr(os.path.join(out, "D", "GOOD")) if not n.startswith("user.os2.")], [])

    def test_link_on_a_fat_image(self):
        s = Stream()
        s.add_file("C:\\D\\A.TXT", b"a file\r\n")
        s.add_file("C:\\D\\L.LNK", b"A.TXT", eas=[(b"os2.unix", record(2, 0o777), 0)])
        s.add_file("C:\\D\\B.TXT", b"after the link\r\n")
        image = fat_image(self.ws, "c.img")
        self.ws.map_drive("C", image)
        work = self.ws.mkdir("work")
        code, log = self.run_set(s, work, args=("/G", "*"))
        self.assertEqual(code, 2, log)
        self.assertIn("L.LNK Not created: no links on this drive", log)
        self.assertEqual(mread(image, "D/A.TXT"), b"a file\r\n")
        self.assertEqual(mread(image, "D/B.TXT"), b"after the link\r\n")
        self.assertNotIn("L.LNK", mdir_names(image))


if __name__ == "__main__":
    z.run_tests()
