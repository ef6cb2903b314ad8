"""Shared end-to-end harness for the zarn programs (Python 3, standard library only).

Every end-to-end test is a file tests/e2e/test_<name>.py that CTest runs as
``python3 test_<name>.py --bin <build dir>``.  It imports this module, writes
unittest test cases and ends with ``zarn_e2e.run_tests()``:

    import os, sys
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import zarn_e2e as z

    class Backup(z.TestCase):                  # unittest.TestCase + helpers
        def test_two_floppies(self):
            ws = self.workspace()               # temp dir, removed afterwards
            src = ws.tree("src", {"a.txt": b"hello", "sub/b.bin": bytes(5000)})
            disk1 = ws.virtual_floppy("disk1", capacity=1457664)
            disk2 = ws.virtual_floppy("disk2")
            ws.insert("A", disk1)               # ZARN_DRIVE_A -> link -> disk1
            ws.map_drive("C", src)              # ZARN_DRIVE_C=<src> (no link)
            t = ws.terminal(["zarnsav", "C:\\", "A:"])   # tmux, 80x25
            t.wait_for("Insert disk")           # text anywhere on the screen
            ws.insert("A", disk2)               # swap the medium
            t.send("Enter")                     # tmux key names ...
            t.type("y")                         # ... or literal text
            self.assertEqual(t.wait_exit(), 0)  # exit code of the program
            rows = t.screen()                   # 25 strings of 80 columns
            coloured = t.screen(colours=True)   # with SGR escapes (capture-pane -e)
            print(t.shell("stty -a"))           # a command in the pane afterwards
            r = ws.run_plain(["zarnsav", "C:\\", "A:"], input=b"\r")
            print(r.returncode, r.stdout.decode())   # no terminal at all

        run_tests()  at the end of the file.

Details:
- ``program(name)`` finds a built program under the --bin directory (its root,
  or tests/ for test drivers built there).
- Every Terminal uses its own tmux server (``tmux -L <unique socket>``), so
  tests never share state; the server is killed when the workspace closes.
- The program runs as ``sh -c 'echo $$ >pid; exec prog args'`` inside a
  wrapper that writes the exit code to a file; after it ends, the pane keeps
  an interactive ``sh`` (prompt "$ ") so ``shell()`` can run commands there.
- TZ=UTC is set in every environment the harness builds.
- Drives: ``map_drive(L, path)`` sets ZARN_DRIVE_<L> to the path directly;
  ``insert(L, medium)`` points ZARN_DRIVE_<L> at a symbolic link that is
  re-pointed atomically on every insert, ``eject(L)`` leaves it dangling
  (drive not ready).  Mappings apply to terminals and run_plain calls started
  after them (the link is re-read at every access, so swapping works while a
  program runs).
- ``virtual_floppy`` makes a directory medium with a .zarn-medium descriptor;
  ``image_floppy`` makes an image file (empty by default: an unformatted disk).
"""

import ctypes
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

_BIN_DIR = None

SCREEN_ROWS = 25
SCREEN_COLUMNS = 80


def bin_dir():
    """The build directory given with --bin (or $ZARN_BIN, or ./build)."""
    if _BIN_DIR:
        return _BIN_DIR
    return os.environ.get("ZARN_BIN", os.path.join(os.getcwd(), "build"))


def program(name):
    """Absolute path of a built program, searched in <bin> and <bin>/tests."""
    for sub in ("", "tests", "tests/e2e"):
        path = os.path.join(bin_dir(), sub, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
    raise FileNotFoundError("program %s not built under %s" % (name, bin_dir()))


def run_tests():
    """unittest.main after taking --bin <dir> off the command line."""
    global _BIN_DIR
    argv = list(sys.argv)
    if "--bin" in argv:
        i = argv.index("--bin")
        _BIN_DIR = os.path.abspath(argv[i + 1])
        del argv[i:i + 2]
    unittest.main(argv=argv, verbosity=2)


def _resolve(args):
    """First argument: a bare program name is looked up with program()."""
    args = list(args)
    if args and os.sep not in args[0]:
        try:
            args[0] = program(args[0])
        except FileNotFoundError:
            pass
    return args


class Workspace:
    """A temporary directory with drives, media and terminals; close() cleans up."""

    def __init__(self, keep=False):
        self.root = tempfile.mkdtemp(prefix="zarn-e2e-")
        self.keep = keep
        self.drive_env = {}
        self.terminals = []
        os.makedirs(os.path.join(self.root, ".links"))

    # ---- files and media
    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def mkdir(self, name):
        p = self.path(name)
        os.makedirs(p, exist_ok=True)
        return p

    def tree(self, name, files):
        """Directory name with files {relative path: bytes or str}; returns its path."""
        base = self.mkdir(name)
        for rel, content in files.items():
            p = os.path.join(base, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if rel.endswith("/"):
                continue
            with open(p, "wb") as f:
                f.write(content.encode() if isinstance(content, str) else content)
        return base

    def virtual_floppy(self, name, capacity=1457664, write_protected=False,
                       formatted=True, removable=True):
        """A directory medium that the layer treats as a floppy disk."""
        p = self.mkdir(name)
        with open(os.path.join(p, ".zarn-medium"), "w") as f:
            f.write("capacity=%d\n" % capacity)
            f.write("write-protected=%s\n" % ("yes" if write_protected else "no"))
            f.write("formatted=%s\n" % ("yes" if formatted else "no"))
            f.write("removable=%s\n" % ("yes" if removable else "no"))
        return p

    def image_floppy(self, name, size=0, read_only=False):
        """An image file medium; size 0 (default) is an unformatted floppy."""
        p = self.path(name)
        with open(p, "wb") as f:
            f.truncate(size)
        if read_only:
            os.chmod(p, 0o444)
        return p

    # ---- drives
    def map_drive(self, letter, target):
        """ZARN_DRIVE_<letter> = target (a directory, image file or missing path)."""
        self.drive_env["ZARN_DRIVE_" + letter.upper()] = target

    def insert(self, letter, medium):
        """Put a medium into a drive: re-points the drive's link atomically."""
        link = self.path(".links", letter.upper())
        tmp = link + ".new"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(medium, tmp)
        os.replace(tmp, link)
        self.drive_env["ZARN_DRIVE_" + letter.upper()] = link

    def eject(self, letter):
        """Leave the drive empty (its link dangles: drive not ready)."""
        self.insert(letter, self.path(".links", "nothing-" + letter.upper()))

    def env(self, extra=None):
        e = dict(os.environ)
        for k in list(e):
            if k.startswith("ZARN_DRIVE_"):
                del e[k]
        e.update(self.drive_env)
        e["TZ"] = "UTC"
        e["LANG"] = e["LC_ALL"] = "C.UTF-8"
        if extra:
            e.update(extra)
        return e

    # ---- running programs
    def run_plain(self, args, input=b"", cwd=None, env=None, timeout=60):
        """Run without a terminal: stdin, stdout, stderr are pipes."""
        return subprocess.run(_resolve(args), input=input, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd or self.root,
                              env=self.env(env), timeout=timeout)

    def terminal(self, args, cwd=None, env=None, columns=SCREEN_COLUMNS, rows=SCREEN_ROWS):
        t = Terminal(self, _resolve(args), cwd or self.root, self.env(env), columns, rows)
        self.terminals.append(t)
        return t

    def close(self):
        for t in self.terminals:
            t.close()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Terminal:
    """One program in its own tmux server, in a pane of columns x rows."""

    def __init__(self, ws, args, cwd, env, columns, rows):
        self.socket = "zarn-" + uuid.uuid4().hex[:12]
        self.dir = tempfile.mkdtemp(prefix="term-", dir=ws.root)
        self.status_file = os.path.join(self.dir, "status")
        self.pid_file = os.path.join(self.dir, "pid")
        self.env = env
        wrapper = os.path.join(self.dir, "run.sh")
        with open(wrapper, "w") as f:
            f.write("cd %s\n" % shlex.quote(cwd))
            # Ctrl-C reaches the whole foreground group: the wrapper must
            # outlive it to record the exit code (a handler, not an ignore,
            # so the program still gets the default disposition).
            f.write("trap : INT\n")
            f.write("sh -c 'echo $$ > %s; exec \"$@\"' sh %s\n" %
                    (shlex.quote(self.pid_file), " ".join(shlex.quote(a) for a in args)))
            f.write("echo $? > %s.tmp; mv %s.tmp %s\n" %
                    ((shlex.quote(self.status_file),) * 3))
            f.write("PS1='$ ' exec sh -i\n")
        env = dict(env)
        env["PS1"] = "$ "
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y",
                   str(rows), "-s", "main", "sh " + shlex.quote(wrapper), env=env)
        self._tmux("set-option", "-t", "main", "status", "off", check=False)

    def _tmux(self, *args, env=None, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), env=env or self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check)

    # ---- input
    def send(self, *keys):
        """tmux key names: "Enter", "Escape", "Up", "F1", "C-c", "M-f", "PageDown" ..."""
        self._tmux("send-keys", "-t", "main", *keys)

    def type(self, text):
        """Literal text, as typed."""
        self._tmux("send-keys", "-t", "main", "-l", text)

    def send_bytes(self, data):
        """Raw bytes (e.g. an escape sequence), sent as hexadecimal key codes."""
        self._tmux("send-keys", "-t", "main", "-H", *["%02x" % b for b in data])

    # ---- output
    def screen(self, colours=False, history=0):
        """The visible screen as a list of lines (padded to the pane width
        without colours); history=N prepends N lines of scrollback."""
        args = ["capture-pane", "-p", "-t", "main"]
        if colours:
            args.append("-e")
        if history:
            args += ["-S", str(-history)]
        out = self._tmux(*args).stdout.decode("utf-8", "replace")
        lines = out.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        if not colours:
            lines = [line.ljust(SCREEN_COLUMNS) for line in lines]
        return lines

    def text(self):
        return "\n".join(self.screen())

    def cursor(self):
        """(row, column, visible) of the pane's cursor."""
        out = self._tmux("display-message", "-p", "-t", "main",
                         "#{cursor_y} #{cursor_x} #{cursor_flag}").stdout.decode().split()
        return int(out[0]), int(out[1]), out[2] == "1"

    def wait_for(self, text, timeout=10.0):
        """Wait until text appears on the screen; returns the screen lines."""
        deadline = time.time() + timeout
        while True:
            lines = self.screen()
            if any(text in line for line in lines) or text in "\n".join(lines):
                return lines
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %r; screen:\n%s" %
                                     (text, "\n".join(lines)))
            time.sleep(0.05)

    # ---- process
    def pid(self, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                with open(self.pid_file) as f:
                    return int(f.read().strip())
            except (OSError, ValueError):
                time.sleep(0.02)
        raise AssertionError("program did not start")

    def signal(self, sig=signal.SIGTERM):
        os.kill(self.pid(), sig)

    def exit_code(self):
        """The exit code if the program has ended, else None."""
        try:
            with open(self.status_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def wait_exit(self, timeout=30.0):
        deadline = time.time() + timeout
        while True:
            code = self.exit_code()
            if code is not None:
                return code
            if time.time() > deadline:
                raise AssertionError("program did not end; screen:\n" + self.text())
            time.sleep(0.05)

    def shell(self, command, timeout=10.0):
        """After the program ended: run a command in the pane's shell and
        return its output (the command's stdout only, as lines)."""
        out = os.path.join(self.dir, "shell-%s" % uuid.uuid4().hex[:8])
        self.type("%s > %s 2>&1; mv %s %s.done" % (command, out, out, out))
        self.send("Enter")
        deadline = time.time() + timeout
        while not os.path.exists(out + ".done"):
            if time.time() > deadline:
                raise AssertionError("shell command did not finish: " + command)
            time.sleep(0.05)
        with open(out + ".done", encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        self._tmux("kill-server", check=False)


class TestCase(unittest.TestCase):
    """unittest.TestCase with a workspace() that is cleaned up after the test."""

    def workspace(self, keep=False):
        ws = Workspace(keep=keep)
        self.addCleanup(ws.close)
        return ws


# ---- small file systems for full disks
PAGE = 4096
CLONE_NEWNS = 0x00020000


def enter_private_mount_namespace():
    """For setUpModule: this test process (and every program it starts) gets
    mounts of its own, so nothing is mounted on the machine itself. Needs
    root (CAP_SYS_ADMIN); skips the module without."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest("no mount namespace: %s" % os.strerror(ctypes.get_errno()))
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)


def small_filesystem(test, path, pages):
    """A tmpfs of the given number of pages mounted on path (made empty),
    unmounted when the test ends."""
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (pages * PAGE), "tmpfs", path], check=True)
    test.addCleanup(subprocess.run, ["umount", path], check=False)
    return path


# ---- kills at random moments

def kills_at_random(start, trials, seed, window=1.0):
    """Runs start() (which makes the program's input afresh and returns its
    Popen) twice to the end, which must succeed, then trials times killed
    with SIGKILL after a random share (up to window) of the shorter whole
    run. Yields (trial, returncode) after each kill, for the checks. A run
    that ends before its kill (the machine was busier while the whole runs
    were timed) shortens the time the later kills are drawn from."""
    whole = 60.0
    for _ in range(2):
        began = time.monotonic()
        p = start()
        if p.wait(timeout=120) != 0:
            raise AssertionError("a whole run failed: exit %d" % p.returncode)
        whole = min(whole, time.monotonic() - began)
    rng = random.Random(seed)
    for trial in range(trials):
        p = start()
        time.sleep(rng.uniform(0, window * whole))
        p.send_signal(signal.SIGKILL)
        returncode = p.wait(timeout=60)
        if returncode != -signal.SIGKILL:
            whole *= 0.7
        yield trial, returncode
