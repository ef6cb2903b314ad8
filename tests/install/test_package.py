"""Installing the suite: cmake --install into a fresh prefix puts the four
programs, their manual pages, the page on drives and media, and the
documentation in place and nothing else (no tests, no benchmarks); cpack
makes a Debian package of the project's version that holds the same files
under /usr, with programs that run.

    python3 test_package.py --bin <build dir> --version <x.y.z>
                            [--cmake <cmake>] [--cpack <cpack>]
"""

import argparse
import filecmp
import glob
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARGS = None
PROGRAMS = ["zarnsav", "zarnload", "zarnview", "zarnlist"]


def names(pattern):
    return [os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, pattern))]


def expected_tree():
    """Relative path -> source file (None for the programs)."""
    tree = {"bin/" + p: None for p in PROGRAMS}
    for section in ("1", "7"):
        for page in names("man/*." + section):
            tree["share/man/man%s/%s" % (section, page)] = os.path.join(SOURCE, "man", page)
    for doc in names("docs/*.md"):
        tree["share/doc/zarn/" + doc] = os.path.join(SOURCE, "docs", doc)
    tree["share/doc/zarn/README.md"] = os.path.join(SOURCE, "README.md")
    return tree


def files_below(root):
    found = set()
    for top, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=True, **kwargs)


def assert_usage(test, program):
    """The program prints its usage text for a bad option and ends with 1."""
    with tempfile.TemporaryDirectory() as cwd:
        r = subprocess.run([program, "/?"], cwd=cwd, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
    test.assertEqual(r.returncode, 1, program)
    test.assertIn(b"Usage :-", r.stdout, program)


class Install(unittest.TestCase):
    def test_install_into_any_prefix_puts_exactly_the_suite_in_place(self):
        with tempfile.TemporaryDirectory() as work:
            prefix = os.path.join(work, "opt", "zarn suite")
            run([ARGS.cmake, "--install", ARGS.bin, "--prefix", prefix])
            tree = expected_tree()
            self.assertEqual(files_below(prefix), set(tree))
            for path, source in tree.items():
                installed = os.path.join(prefix, path)
                if source is None:
                    self.assertTrue(os.access(installed, os.X_OK), path)
                else:
                    self.assertTrue(filecmp.cmp(installed, source, shallow=False), path)
            assert_usage(self, os.path.join(prefix, "bin", "zarnload"))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        run([ARGS.cpack, "-G", "DEB", "--config", os.path.join(ARGS.bin, "CPackConfig.cmake"),
             "-B", cls.work.name])
        packages = glob.glob(os.path.join(cls.work.name, "*.deb"))
        assert len(packages) == 1, packages
        cls.deb = packages[0]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_control_fields_name_the_package_its_version_and_libraries(self):
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(self.field("Package"), "zarn")
        self.assertEqual(self.field("Version"), ARGS.version)
        self.assertEqual(self.field("Architecture"), architecture)
        self.assertTrue(self.field("Maintainer"))
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)
        self.assertIn("zarnsav", run(["dpkg-deb", "-I", self.deb]).stdout)

    def test_contents_are_the_install_tree_under_usr_owned_by_root(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if mode.startswith("-"):
                files[path] = mode
        tree = expected_tree()
        self.assertEqual(set(files), {"./usr/" + path for path in tree})
        for path, source in tree.items():
            self.assertEqual(files["./usr/" + path],
                             "-rwxr-xr-x" if source is None else "-rw-r--r--", path)

    def test_programs_of_the_package_run(self):
        with tempfile.TemporaryDirectory() as root:
            run(["dpkg-deb", "-x", self.deb, root])
            for program in ("zarnsav", "zarnload", "zarnlist"):
                assert_usage(self, os.path.join(root, "usr", "bin", program))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="build directory")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    ARGS, rest = parser.parse_known_args()
    ARGS.bin = os.path.abspath(ARGS.bin)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
