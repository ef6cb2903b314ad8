"""End-to-end tests of zarnsav on file-mode disks: a real tree backed up onto
virtual 1.44 MB floppies swapped at each prompt, every block and record of
the stream checked against the format, the data compared with the files, the
catalog, the log, the statistics and the exit codes; the options and the
disk faults the user meets."""

import os
import random
import re
import shutil
import stat
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402
import backup_stream as bs  # noqa: E402

FLOPPY = 1457664
ATTRIB = "user.os2.attrib"
PROMPT = re.compile(r"Insert disk (\d\d\d) in drive A: and press Return")


def set_dos_attributes(path, flags):
    """Hidden (2), system (4) and archive (32) as the layer keeps them."""
    st = os.stat(path)
    os.setxattr(path, ATTRIB, ("%x %d.%d %d" % (flags, st.st_mtime_ns // 10**9,
                                                 st.st_mtime_ns % 10**9, st.st_size)).encode())


def archive_bit_set(path):
    """As the layer reads it: set unless a record matches the file."""
    try:
        flags, stamp, size = os.getxattr(path, ATTRIB).decode().split()
    except OSError:
        return True
    st = os.stat(path)
    sec, nsec = stamp.split(".")
    same = int(sec) == st.st_mtime_ns // 10**9 and int(nsec) == st.st_mtime_ns % 10**9 \
        and int(size) == st.st_size
    return not same or bool(int(flags, 16) & 0x20)


def make_tree(ws, big=True):
    """A tree of a few megabytes: text and random files in subdirectories,
    hidden and empty files, files with extended attributes, and (big) one
    random file larger than a floppy."""
    rng = random.Random(7)
    words = [("word%d" % i).encode() for i in range(300)]

    def text(n):
        out = bytearray()
        while len(out) < n:
            out += rng.choice(words) + b" "
        return bytes(out[:n])

    files = {
        "readme.txt": text(40000),
        "docs/guide.txt": text(300000),
        "docs/notes/n1.txt": text(5000),
        "docs/notes/n2.txt": b"A" * 20000 + text(3000),
        "data/table.bin": bytes(200000),
        "data/random.bin": rng.randbytes(150000),
        "data/empty.dat": b"",
        "empty/": b"",
        "hidden.txt": text(1000),
        "data/system.sys": text(1200),
        "eas.txt": text(2500),
        "data/eas_empty.dat": b"",
    }
    if big:
        files["data/large.bin"] = rng.randbytes(1700000)
    src = ws.tree("src", files)
    set_dos_attributes(os.path.join(src, "hidden.txt"), 0x22)
    set_dos_attributes(os.path.join(src, "data/system.sys"), 0x24)
    os.setxattr(os.path.join(src, "eas.txt"), "user.COMMENT", b"a comment")
    os.setxattr(os.path.join(src, "eas.txt"), "user.SUBJECT", bytes(range(200)))
    os.setxattr(os.path.join(src, "data/eas_empty.dat"), "user.TYPE", b"Plain Text")
    os.setxattr(os.path.join(src, "docs"), "user.DIRNOTE", b"directory EA")
    return src


def host_path(src, name):
    """C:\\docs\\guide.txt -> <src>/docs/guide.txt, components matched
    without regard to case as the layer does."""
    path = src
    for part in name[2:].split("\\"):
        if not part:
            continue
        exact = os.path.join(path, part)
        if not os.path.exists(exact):
            for candidate in os.listdir(path):
                if candidate.upper() == part.upper():
                    exact = os.path.join(path, candidate)
                    break
        path = exact
    return path


def user_eas(path):
    eas = {}
    for n in os.listxattr(path):
        if n.startswith("user.") and not n.startswith("user.os2."):
            eas[n[5:]] = os.getxattr(path, n)
    return eas


def return_then_d(seen):
    """A prompt answer that records (prompt row, disk row), answers Return the
    first time and D after that."""
    def answer(run, number, row, lines):
        seen.append((row, lines[2]))
        if len(seen) == 1:
            run.t.send("Enter")
        else:
            run.t.type("d")
        return True
    return answer


def first_then(bad, good, seen):
    """A prompt answer that inserts bad at the first prompt and good at the
    later ones, pressing Return; seen gets the prompt row of each."""
    def answer(run, number, row, lines):
        seen.append(lines[2])
        run.ws.insert("A", bad if len(seen) == 1 else good)
        run.t.send("Enter")
        return True
    return answer


class Run:
    """A zarnsav run in a terminal with floppies swapped at its prompts."""

    def __init__(self, test, ws, args, floppies, cwd=None, env=None, on_prompt=None):
        self.ws = ws
        self.floppies = floppies
        self.prompts = []
        cwd = cwd or ws.mkdir("cwd")
        self.cwd = cwd
        ws.insert("A", floppies[0])
        self.t = ws.terminal(["zarnsav"] + args, cwd=cwd, env=env)
        handled = 0
        deadline = time.time() + 120
        while True:
            code = self.t.exit_code()
            if code is not None:
                self.code = code
                break
            assert time.time() < deadline, "run did not end:\n" + self.t.text()
            lines = self.t.screen()
            prompt_row = lines[3] if len(lines) > 3 else ""
            m = PROMPT.search(prompt_row)
            if m and (len(self.prompts) == handled):
                self.prompts.append((m.group(1), prompt_row, lines))
                handled_now = on_prompt(self, m.group(1), prompt_row, lines) if on_prompt else None
                if handled_now is None:
                    number = int(m.group(1))
                    ws.insert("A", floppies[number - 1])
                    self.t.send("Enter")
                handled += 1
                self._wait_prompt_gone(prompt_row)
            time.sleep(0.05)
        self.screen = self.t.screen(history=60)

    def _wait_prompt_gone(self, row):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.t.exit_code() is not None:
                return
            lines = self.t.screen()
            if len(lines) < 4 or lines[3] != row:
                return
            time.sleep(0.03)

    def archive_files(self, base="ZARNPACK"):
        files = []
        for i, f in enumerate(self.floppies, start=1):
            p = os.path.join(f, "%s.%03d" % (base, i))
            if os.path.exists(p):
                files.append(p)
        return files

    def text(self):
        return "\n".join(self.screen)

    def log(self):
        with open(os.path.join(self.cwd, "ZARNSAV.LOG"), "rb") as f:
            return f.read().decode("cp437")


def floppies(ws, n, capacity=FLOPPY):
    return [ws.virtual_floppy("disk%d" % i, capacity=capacity) for i in range(1, n + 1)]


class BackupToFloppies(z.TestCase):

    def check_entries_against_tree(self, s, src, compare_eas=True):
        for e in s.entries:
            path = host_path(src, e.name)
            st = os.stat(path)
            self.assertEqual((e.date, e.time), bs.fdate_ftime(st.st_mtime), e.name)
            if e.type in (bs.REC_DIR, bs.REC_DIR_EA):
                self.assertTrue(os.path.isdir(path), e.name)
                self.assertEqual(e.size, 0)
            else:
                with open(path, "rb") as f:
                    self.assertEqual(e.data, f.read(), e.name)
                self.assertEqual(e.size, st.st_size, e.name)
            if compare_eas and e.type != bs.REC_DIR:
                eas = bs.parse_ea_list(e.ea_part)
                # Every entry carries its Linux record besides the user's attributes.
                _, linux = eas.pop("os2.unix")
                version, kind, mode, uid, gid = struct.unpack_from("<BBIII", linux)
                self.assertEqual((version, kind, mode, uid, gid),
                                 (1, 1 if stat.S_ISDIR(st.st_mode) else 0, st.st_mode & 0o7777, st.st_uid, st.st_gid),
                                 e.name)
                self.assertEqual({k: v for k, (_, v) in eas.items()}, user_eas(path), e.name)

    def test_default_mode_across_disks(self):
        ws = self.workspace()
        src = make_tree(ws)
        ws.map_drive("C", src)
        disks = floppies(ws, 4)
        run = Run(self, ws, ["/S", "/H", "C:\\"], disks)
        self.assertEqual(run.code, 0, run.text())

        # One prompt for each disk, in order; the first one included.
        numbers = [p[0] for p in run.prompts]
        files = run.archive_files()
        self.assertGreaterEqual(len(files), 2)
        self.assertEqual(numbers, ["%03d" % i for i in range(1, len(files) + 1)])

        s = bs.BackupSet(files)
        expected = set()
        for root, dirs, names in os.walk(src):
            expected.add(root)
            for n in names:
                expected.add(os.path.join(root, n))
        self.assertEqual({host_path(src, n) for n in s.names()}, expected)
        self.check_entries_against_tree(s, src)
        # Directory first, then its files, then its subdirectories.
        self.assertEqual(s.entries[0].name, "C:")
        self.assertEqual(s.entry("C:\\data\\empty.dat").type, bs.REC_EMPTY_FILE)
        self.assertEqual(s.entry("C:\\docs").type, bs.REC_DIR_EA)
        self.assertIn(bs.REC_PACKED_COMPRESSED, s.entry("C:\\data\\table.bin").record_types)
        self.assertIn(bs.REC_STORED, s.entry("C:\\data\\random.bin").record_types)
        large = s.entry("C:\\data\\large.bin")
        self.assertGreater(large.size, FLOPPY)

        # Every archive file carries the set stamp as its date.
        stamps = {bs.fdate_ftime(os.stat(f).st_mtime) for f in files}
        self.assertEqual(len(stamps), 1)
        for f in files[:-1]:
            self.assertGreaterEqual(os.path.getsize(f), FLOPPY - 32768)

        # The catalog: one set line with the stamp, one line per entry with
        # the disk on which its header record begins.
        catalog = bs.read_catalog(os.path.join(run.cwd, "ZARNSAV.DIR"))
        self.assertTrue(catalog[0]["set_line"])
        self.assertEqual((catalog[0]["date"], catalog[0]["time"]), stamps.pop())
        self.assertEqual(sum(1 for c in catalog if c["set_line"]), 1)
        self.assertEqual([c["name"] for c in catalog[1:]], s.names())
        for c, e in zip(catalog[1:], s.entries):
            self.assertEqual(int(c["disk"]), e.disk, e.name)
            self.assertEqual(c["type"], e.type)
            self.assertEqual(c["size"], e.size)

        # Statistics on the screen and in the log; archive bits cleared.
        log = run.log()
        self.assertTrue(log.startswith("Backup started "))
        self.assertIn("Backup finished ", log)
        self.assertIn("%d files backed up" % len(s.entries), log)
        self.assertIn("files backed up", run.text())
        output = sum(os.path.getsize(f) for f in files)
        self.assertIn("%d bytes output" % output, log)
        self.assertFalse(archive_bit_set(os.path.join(src, "readme.txt")))
        self.assertFalse(archive_bit_set(os.path.join(src, "data/large.bin")))

    def test_copy_and_pack_modes(self):
        for option, allowed in (("/N", {bs.REC_STORED}), ("/P", {bs.REC_STORED, bs.REC_PACKED})):
            with self.subTest(option=option):
                ws = self.workspace()
                src = make_tree(ws, big=False)
                ws.map_drive("C", src)
                disks = floppies(ws, 3)
                run = Run(self, ws, [option, "/S", "/H", "C:\\"], disks)
                self.assertEqual(run.code, 0, run.text())
                s = bs.BackupSet(run.archive_files())
                self.check_entries_against_tree(s, src)
                types = set()
                for e in s.entries:
                    types.update(t for t in e.record_types
                                 if t not in (bs.REC_DIR, bs.REC_DIR_EA, bs.REC_EMPTY_FILE))
                self.assertTrue(types <= allowed, types)
                if option == "/P":
                    self.assertIn(bs.REC_PACKED, s.entry("C:\\data\\table.bin").record_types)

    def test_password_on_every_disk(self):
        ws = self.workspace()
        src = make_tree(ws)
        ws.map_drive("C", src)
        disks = floppies(ws, 4)
        key = bytes([1, 2, 3, 4, 5, 6, 7, 8])
        env = {"ZARN_PASSWORD_KEY": key.hex() + ":7f"}
        run = Run(self, ws, ["/N", "/Ysecret", "/S", "C:\\"], disks, env=env)
        self.assertEqual(run.code, 0, run.text())
        files = run.archive_files()
        s = bs.BackupSet(files)
        scrambled = bytes(c ^ k for c, k in zip(b"SECRET", key)) + b"\0"
        self.assertEqual([p[0] for p in s.passwords], list(range(1, len(files) + 1)))
        for disk, payload, before in s.passwords:
            self.assertEqual(payload, scrambled)
            self.assertLess(before, len(s.entries))

    def test_exclusions_and_per_path_flags(self):
        ws = self.workspace()
        src = make_tree(ws, big=False)
        ws.map_drive("C", src)
        disks = floppies(ws, 2)
        # docs with subdirectories but without its notes; data without
        # subdirectories and without empty files; no hidden files anywhere.
        args = ["/S", "C:\\DOCS", "-S", "-E", "C:\\DATA", "/X", "C:\\DOCS\\NOTES\\*"]
        run = Run(self, ws, args, disks)
        self.assertEqual(run.code, 0, run.text())
        s = bs.BackupSet(run.archive_files())
        # The typed start paths are stored in the case of the host's names.
        self.assertEqual(s.names(), ["C:\\docs", "C:\\docs\\guide.txt", "C:\\docs\\notes",
                                     "C:\\data", "C:\\data\\random.bin", "C:\\data\\table.bin"])
        self.assertIn("C:\\data\\empty.dat Empty file", run.log())
        self.check_entries_against_tree(s, src)

    def test_incremental_after_changes_and_test_mode(self):
        ws = self.workspace()
        src = make_tree(ws, big=False)
        ws.map_drive("C", src)
        first = Run(self, ws, ["/S", "/H", "C:\\"], floppies(ws, 3))
        self.assertEqual(first.code, 0, first.text())
        self.assertFalse(archive_bit_set(os.path.join(src, "docs/guide.txt")))
        self.assertFalse(archive_bit_set(os.path.join(src, "hidden.txt")))
        # Empty files and directories keep their attribute.
        self.assertTrue(archive_bit_set(os.path.join(src, "data/empty.dat")))

        time.sleep(0.01)
        with open(os.path.join(src, "docs/guide.txt"), "ab") as f:
            f.write(b"more")
        with open(os.path.join(src, "data/new.txt"), "wb") as f:
            f.write(b"new file")

        ws2 = [ws.virtual_floppy("inc%d" % i) for i in (1, 2)]
        second = Run(self, ws, ["/I", "/T", "/S", "-E", "C:\\"], ws2, cwd=ws.mkdir("cwd2"))
        self.assertEqual(second.code, 0, second.text())
        s = bs.BackupSet(second.archive_files())
        files = [e.name for e in s.entries if e.type not in (bs.REC_DIR, bs.REC_DIR_EA)]
        self.assertEqual(sorted(files), ["C:\\data\\new.txt", "C:\\docs\\guide.txt"])
        self.check_entries_against_tree(s, src)
        # /T marks nothing: the changed files are still to be backed up.
        self.assertTrue(archive_bit_set(os.path.join(src, "docs/guide.txt")))
        self.assertTrue(archive_bit_set(os.path.join(src, "data/new.txt")))

    def test_go_with_a_large_target_needs_no_key(self):
        ws = self.workspace()
        src = make_tree(ws)
        ws.map_drive("C", src)
        target = ws.mkdir("target")
        ws.map_drive("A", target)
        cwd = ws.mkdir("cwd")
        r = ws.run_plain(["zarnsav", "/G", "/V", "/S", "/H", "C:\\"], cwd=cwd, timeout=120)
        out = r.stdout.decode("cp437", "replace")
        self.assertEqual(r.returncode, 0, out + r.stderr.decode())
        self.assertIn("files backed up", out)
        s = bs.BackupSet([os.path.join(target, "ZARNPACK.001")])
        self.check_entries_against_tree(s, src)
        self.assertFalse(os.path.exists(os.path.join(target, "ZARNPACK.002")))

    def test_the_archive_inside_the_tree_is_passed_over(self):
        """Drive A is a directory inside the tree being backed up: the walk
        meets the archive file being written and passes it over with a note;
        an archive file of another base name there is backed up."""
        ws = self.workspace()
        # The root's files come first: the archive file exists by the time
        # the walk reaches the floppy directory.
        src = ws.tree("src", {"A.BIN": random.Random(5).randbytes(3 << 20),
                              "floppy/OLDSET.001": "another set's archive"})
        ws.map_drive("C", src)
        ws.map_drive("A", os.path.join(src, "floppy"))
        cwd = ws.mkdir("cwd")
        r = ws.run_plain(["zarnsav", "/G", "/S", "/H", "C:\\"], cwd=cwd, timeout=120)
        out = r.stdout.decode("cp437", "replace")
        self.assertEqual(r.returncode, 0, out + r.stderr.decode())
        with open(os.path.join(cwd, "ZARNSAV.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        self.assertIn("C:\\floppy\\ZARNPACK.001 File is the archive; not backed up", log)
        s = bs.BackupSet([os.path.join(src, "floppy", "ZARNPACK.001")])
        names = [e.name for e in s.entries]
        self.assertIn("C:\\A.BIN", names)
        self.assertIn("C:\\floppy\\OLDSET.001", names)
        self.assertNotIn("C:\\floppy\\ZARNPACK.001", names)

    def test_unreadable_file_is_reported_and_the_run_ends_with_2(self):
        ws = self.workspace()
        src = make_tree(ws, big=False)
        # A name that code page 437 cannot show cannot be opened.
        with open(os.path.join(src, "docs", "\u6587.txt"), "wb") as f:
            f.write(b"unreadable")
        ws.map_drive("C", src)
        run = Run(self, ws, ["/S", "C:\\DOCS"], floppies(ws, 2))
        self.assertEqual(run.code, 2, run.text())
        self.assertRegex(run.log(), r"C:\\docs\\\?\.txt Cannot open::\d+\r\n")
        s = bs.BackupSet(run.archive_files())
        self.assertIn("C:\\docs\\guide.txt", s.names())

    def test_disk_options_without_prompts(self):
        ws = self.workspace()
        src = make_tree(ws, big=False)
        ws.map_drive("C", src)

        def run(args, medium, cwd_name):
            ws.insert("A", medium)
            cwd = ws.mkdir(cwd_name)
            r = ws.run_plain(["zarnsav", "/G"] + args + ["C:\\DOCS"], cwd=cwd, timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
            return cwd

        # /K on a removable disk deletes everything on it first.
        floppy = ws.virtual_floppy("k")
        os.makedirs(os.path.join(floppy, "old", "deeper"))
        with open(os.path.join(floppy, "old", "deeper", "f.txt"), "w") as f:
            f.write("x")
        with open(os.path.join(floppy, "loose.txt"), "w") as f:
            f.write("x")
        run(["/K"], floppy, "cwd-k")
        self.assertEqual(sorted(os.listdir(floppy)), [".zarn-medium", "ZARNPACK.001"])

        # On a fixed disk /K is switched off: nothing is deleted.
        fixed = ws.virtual_floppy("fixed", removable=False)
        with open(os.path.join(fixed, "keep.txt"), "w") as f:
            f.write("x")
        run(["/K"], fixed, "cwd-fixed")
        self.assertEqual(sorted(os.listdir(fixed)), [".zarn-medium", "ZARNPACK.001", "keep.txt"])

        # /D deletes an earlier backup without asking; /F names the archive
        # file; /L writes no catalog.
        other = ws.virtual_floppy("d")
        with open(os.path.join(other, "BACKUPS_.007"), "wb") as f:
            f.write(b"old")
        cwd = run(["/D", "/FBackups", "/L"], other, "cwd-d")
        self.assertEqual(sorted(os.listdir(other)), [".zarn-medium", "Backups_.001"])
        self.assertFalse(os.path.exists(os.path.join(cwd, "ZARNSAV.DIR")))
        s = bs.BackupSet([os.path.join(other, "Backups_.001")])
        self.assertEqual(s.entries[0].name, "C:\\docs")


class StartingPaths(z.TestCase):
    """A starting path ending in "\\" or "\\." (or written with slashes, or
    through "..") is taken in its plain form: the stored names are the same
    as for "C:\\SRC", and a restore pattern finds them."""

    NAMES = ["C:\\SRC", "C:\\SRC\\X.C", "C:\\SRC\\SUB", "C:\\SRC\\SUB\\Y.C"]

    def test_trailing_separator_and_dot(self):
        ws = self.workspace()
        src = ws.tree("src", {"SRC/X.C": b"int x;\n", "SRC/SUB/Y.C": b"int y;\n", "OTHER/": b""})
        ws.map_drive("C", src)
        for i, named in enumerate(["C:\\SRC\\", "C:\\SRC\\.", "C:/SRC/", "C:\\OTHER\\..\\SRC\\.\\"]):
            with self.subTest(named=named):
                target = ws.mkdir("target%d" % i)
                ws.map_drive("A", target)
                cwd = ws.mkdir("cwd%d" % i)
                r = ws.run_plain(["zarnsav", "/G", "/S", named], cwd=cwd)
                self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
                archive = os.path.join(target, "ZARNPACK.001")
                self.assertEqual(bs.BackupSet([archive]).names(), self.NAMES)
                self.assertEqual([line["name"] for line in bs.read_catalog(os.path.join(cwd, "ZARNSAV.DIR"))
                                  if not line["set_line"]], self.NAMES)

                out = ws.mkdir("out%d" % i)
                ws.map_drive("C", out)
                r = ws.run_plain(["zarnload", "/G", "C:\\SRC\\X.C"], cwd=cwd)
                ws.map_drive("C", src)
                self.assertEqual(r.returncode, 0, r.stdout.decode("cp437", "replace"))
                with open(os.path.join(out, "SRC", "X.C"), "rb") as f:
                    self.assertEqual(f.read(), b"int x;\n")


class DiskFaults(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        self.src = make_tree(self.ws, big=False)
        self.ws.map_drive("C", self.src)

    def prompt_rows(self, run):
        return [p[1] for p in run.prompts]

    def test_write_protected_disk(self):
        protected = self.ws.virtual_floppy("protected", write_protected=True)
        good = self.ws.virtual_floppy("good")
        seen = []
        answer = first_then(bad=protected, good=good, seen=seen)
        run = Run(self, self.ws, ["/S", "C:\\"], [protected, good], on_prompt=answer)
        self.assertEqual(run.code, 0, run.text())
        self.assertEqual([p[0] for p in run.prompts], ["001", "001"])
        self.assertIn("Disk is write protected", seen[1])
        self.assertTrue(os.path.exists(os.path.join(good, "ZARNPACK.001")))
        self.assertEqual(os.listdir(protected), [".zarn-medium"])

    def test_unformatted_disk_without_and_with_format_program(self):
        blank = self.ws.virtual_floppy("blank", formatted=False)
        good = self.ws.virtual_floppy("good")
        seen = []
        answer = first_then(bad=blank, good=good, seen=seen)
        run = Run(self, self.ws, ["/S", "C:\\"], [blank, good], on_prompt=answer)
        self.assertEqual(run.code, 0, run.text())
        self.assertRegex(seen[1], r"Error reading floppy disk:\d+")

        # With /W the format program runs first; this one formats the disk
        # by rewriting its descriptor.
        blank2 = self.ws.virtual_floppy("blank2", formatted=False)
        script = os.path.join(self.ws.root, "fmt.sh")
        with open(script, "w") as f:
            f.write("sed -i s/formatted=no/formatted=yes/ %s/.zarn-medium\n" % blank2)
            f.write("echo formatted > %s/ran\n" % self.ws.root)
        run2 = Run(self, self.ws, ["/W sh " + script, "/S", "C:\\"], [blank2],
                   cwd=self.ws.mkdir("cwd2"))
        self.assertEqual(run2.code, 0, run2.text())
        self.assertTrue(os.path.exists(os.path.join(self.ws.root, "ran")))
        bs.BackupSet(run2.archive_files())

    def test_disk_of_another_set_is_deleted_with_d(self):
        old = self.ws.virtual_floppy("old")
        with open(os.path.join(old, "ZARNPACK.003"), "wb") as f:
            f.write(b"old set" * 100)
        with open(os.path.join(old, "ZARNPACK.004"), "wb") as f:
            f.write(b"old set")
        seen = []
        answer = return_then_d(seen)

        run = Run(self, self.ws, ["/S", "C:\\"], [old], on_prompt=answer)
        self.assertEqual(run.code, 0, run.text())
        self.assertIn("or D to delete old backups", seen[1][0])
        self.assertIn("Old backup disk", seen[1][1])
        self.assertIn("ZARNSAV disk no 003", seen[1][1])
        self.assertEqual(sorted(os.listdir(old)), [".zarn-medium", "ZARNPACK.001"])

    def test_active_disk_of_this_set_is_refused(self):
        disks = floppies(self.ws, 3)
        big = make_tree(self.ws, big=True)
        self.ws.map_drive("C", big)
        seen = []

        def answer(run, number, row, lines):
            seen.append((number, lines[2]))
            if number == "002" and sum(1 for n, _ in seen if n == "002") == 1:
                run.ws.insert("A", disks[0])  # the disk just written
            else:
                run.ws.insert("A", disks[int(number) - 1])
            run.t.send("Enter")
            return True

        run = Run(self, self.ws, ["/S", "C:\\"], disks, on_prompt=answer)
        self.assertEqual(run.code, 0, run.text())
        second_prompts = [line for n, line in seen if n == "002"]
        self.assertEqual(len(second_prompts), 2)
        self.assertIn("Active backup disk", second_prompts[1])
        bs.BackupSet(run.archive_files())

    def test_prompt_word_of_o(self):
        disk = self.ws.virtual_floppy("o")
        self.ws.insert("A", disk)
        t = self.ws.terminal(["zarnsav", "/Ocartridge", "/S", "C:\\DOCS"], cwd=self.ws.mkdir("cwd"))
        t.wait_for("Insert cartridge 001 in drive A: and press Return")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0, t.text())
        self.assertTrue(os.path.exists(os.path.join(disk, "ZARNPACK.001")))

    def test_disk_too_full_offers_d_once(self):
        full = self.ws.virtual_floppy("full", capacity=FLOPPY)
        os.makedirs(os.path.join(full, "keep"))
        with open(os.path.join(full, "keep", "stuff.bin"), "wb") as f:
            f.write(bytes(FLOPPY - 20000))
        seen = []
        answer = return_then_d(seen)

        run = Run(self, self.ws, ["/S", "C:\\"], [full], on_prompt=answer)
        self.assertEqual(run.code, 0, run.text())
        self.assertIn("Not enough space on disk", seen[1][1])
        self.assertIn("or D to delete existing files", seen[1][0])
        self.assertEqual(sorted(os.listdir(full)), [".zarn-medium", "ZARNPACK.001"])
        bs.BackupSet(run.archive_files())

    def test_quoted_prompt_word_and_no_set_check(self):
        # /O takes a quoted word with a blank; with /C disk 1 of this very
        # set, offered for disk 2, is an old backup disk and D is offered.
        src = self.ws.tree("rnd", {"r.bin": random.Random(3).randbytes(120000)})
        self.ws.map_drive("C", src)
        disks = floppies(self.ws, 2, capacity=100000)
        self.ws.insert("A", disks[0])
        t = self.ws.terminal(["zarnsav", '/O"my disk"', "/C", "C:\\"], cwd=self.ws.mkdir("cwd"))
        t.wait_for("Insert my disk 001 in drive A: and press Return")
        t.send("Enter")
        t.wait_for("Insert my disk 002 in drive A: and press Return")
        t.send("Enter")  # disk 1 is still in the drive
        lines = t.wait_for("Old backup disk")
        self.assertIn("ZARNSAV disk no 001", lines[2])
        t.wait_for("Insert my disk 002 in drive A: and press Return or D to delete old backups")
        self.ws.insert("A", disks[1])
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0, t.text())
        self.assertEqual(sorted(os.listdir(disks[0])), [".zarn-medium", "ZARNPACK.001"])
        self.assertEqual(sorted(os.listdir(disks[1])), [".zarn-medium", "ZARNPACK.002"])

    def test_format_program_that_cannot_be_found_ends_the_run(self):
        blank = self.ws.virtual_floppy("blank", formatted=False)
        self.ws.insert("A", blank)
        cwd = self.ws.mkdir("cwd")
        t = self.ws.terminal(["zarnsav", "/Wno-such-format-program", "C:\\DOCS"], cwd=cwd)
        t.wait_for("Insert disk 001 in drive A: and press Return")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 2, t.text())
        self.assertIn("Error formatting disk", t.text())
        with open(os.path.join(cwd, "ZARNSAV.LOG"), "rb") as f:
            self.assertRegex(f.read().decode("cp437"),
                             r"\r\nError formatting disk::2\r\nBackup finished ")

    def test_files_held_by_another_program(self):
        # Another program writes busy.txt and holds both.txt denying reads.
        import fcntl
        src = self.ws.tree("held", {"a.txt": "free", "busy.txt": "busy", "both.txt": "both"})
        self.ws.map_drive("C", src)
        share_base = 0x4000000000000000  # the layer's sharing records
        held = []
        for name, records in (("busy.txt", [1]), ("both.txt", [1, 2])):
            fd = os.open(os.path.join(src, name), os.O_RDWR)
            held.append(fd)
            for r in records:
                fcntl.fcntl(fd, fcntl.F_OFD_SETLK,
                            struct.pack("hhqqi4x", fcntl.F_RDLCK, 0, share_base + r, 1, 0))
        try:
            for options, logged, names in (
                    (["-U"], ["C:\\both.txt File in use::32", "C:\\busy.txt File in use::32"],
                     ["C:", "C:\\a.txt"]),
                    ([], ["C:\\both.txt Cannot open::32"], ["C:", "C:\\a.txt", "C:\\busy.txt"])):
                with self.subTest(options=options):
                    disk = self.ws.virtual_floppy("held%d" % len(options))
                    self.ws.insert("A", disk)
                    cwd = self.ws.mkdir("cwd%d" % len(options))
                    r = self.ws.run_plain(["zarnsav", "/G"] + options + ["C:\\"], cwd=cwd)
                    self.assertEqual(r.returncode, 2, r.stdout.decode("cp437", "replace"))
                    with open(os.path.join(cwd, "ZARNSAV.LOG"), "rb") as f:
                        log = f.read().decode("cp437").split("\r\n")
                    self.assertEqual([l for l in log if l.startswith("C:")], logged)
                    s = bs.BackupSet([os.path.join(disk, "ZARNPACK.001")])
                    self.assertEqual(s.names(), names)
        finally:
            for fd in held:
                os.close(fd)


if __name__ == "__main__":
    z.run_tests()
