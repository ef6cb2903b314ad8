"""End-to-end tests of zarnsav's command line without a terminal: the usage
text byte for byte with exit code 1 for every kind of usage error, and a
command file that cannot be opened (exit code 2 and its log line)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

BANNER = "ZARNSAV OS/2 backup utility V2.10"
USAGE = [
    "Backup and compress files to floppies",
    "Usage :-",
    "ZARNSAV [<disk>:] [/Bnnn] [/Fname] [/Oname] [/Wprog] [/Ypass]",
    "        [/+-ACDEGHIJKLMNPQRSTUVX] <pathnames>",
    "/Bnnn = Use nnn 8k buffers (min 10, max 500, default 120)",
    "/Fname= File name to use instead of ZARNPACK. Cannot use with /R",
    '/Oname= Other prompt to use instead of "disk"',
    "/Wprog= Run prog.cmd to format disks if necessary",
    "/Ypass= Set password which must be provided to restore",
    "   /A = Add this data to the end of an earlier backup. Cannot use with /F",
    "   /C = no Checking if backup disk belongs to same backup set",
    "   /D = Delete existing files on floppy disk first",
    "   /E = include Empty files and directories in backup",
    "   /G = Go - do not prompt for first disk",
    "   /H = include Hidden and system files",
    "   /I = Incremental backup. Include only files that have",
    "        not been archived",
    "   /J = include extended attributes in backup. ON by default",
    "   /K = Kill (delete) all existing files on destination disk",
    "   /L = Don't make a log of the files backed up",
    "   /M = Monochrome screens",
    "   /N = do Not compress or pack files, copy unchanged",
    "   /P = dont compress files, just Pack (for speed)",
    "   /Q = Quiet - do not show statistics at end of backup",
    "   /R = output to RAW disk, rather than a DOS file. Cannot use with /F",
    "   /S = include files from Sub-directories",
    "   /T = Test mode. Don't mark the files as archived",
    "   /U = include files in use by other programs. ON by default",
    "   /V = Verify data written to floppy",
    "   /X = eXclude following files",
    "   E,H,I,J,S,T and X flags can be turned on or off for the current pathname",
    "        and following ones using - to turn off, + or / to turn on",
    "e.g. ZARNSAV A: C:\\O D:\\",
    "e.g. ZARNSAV /D C:\\O/S D:\\-S",
]
EXPECTED_USAGE = ("\n".join([BANNER, ""] + USAGE + [""]) + "\n").encode("ascii")


class CommandLine(z.TestCase):
    def setUp(self):
        self.ws = self.workspace()
        self.cwd = self.ws.mkdir("cwd")
        # Drive A is an empty directory: nothing here may ever write to it.
        self.floppy = self.ws.mkdir("floppy")
        self.ws.map_drive("A", self.floppy)

    def run_zarnsav(self, args):
        return subprocess.run([z.program("zarnsav")] + args, cwd=self.cwd, env=self.ws.env(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def log_lines(self):
        with open(os.path.join(self.cwd, "ZARNSAV.LOG"), "rb") as f:
            return f.read().split(b"\r\n")

    def write(self, name, data):
        with open(os.path.join(self.cwd, name), "wb") as f:
            f.write(data)

    def assert_usage(self, args):
        result = self.run_zarnsav(args)
        self.assertEqual(result.stdout, EXPECTED_USAGE, args)
        self.assertEqual(result.returncode, 1, args)
        self.assertEqual(os.listdir(self.floppy), [], args)
        return result

    def test_usage_errors_print_the_usage_text_and_exit_1(self):
        cases = [
            [],                                   # no arguments
            ["/S", "/H", "B:"],                   # options and a drive, no path
            ["/X", "C:\\TMP"],                    # exclusions only
            ["/B7", "C:\\X"], ["/B501", "C:\\X"], ["/B", "C:\\X"],
            ["/V", "/V", "C:\\X"],
            ["C:\\X", "/B50"],                    # B after a path
            ["C:\\X", "/A"],
            ["/!", "C:\\X"],                      # not an option letter
            ["/F", "C:\\X"], ["/Y", "C:\\X"], ['/O""', "C:\\X"],
            ["@", "C:\\X"],                       # empty command file name
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assert_usage(args)
        # The run was logged as started and finished each time.
        lines = self.log_lines()
        self.assertEqual(sum(1 for l in lines if l.startswith(b"Backup started")), len(cases))
        self.assertEqual(sum(1 for l in lines if l.startswith(b"Backup finished")), len(cases))

    def test_usage_error_inside_a_command_file(self):
        self.write("opts.txt", b"; options\r\n/S /H\r\nC:\\X\r\n/B50\r\n")
        self.assert_usage(["@opts.txt"])

    def test_over_long_path_is_a_usage_error_with_a_message(self):
        result = self.assert_usage(["C:\\" + "A" * 400])
        self.assertIn(b"longer than 259 characters", result.stderr)

    def test_non_ascii_arguments_never_crash(self):
        # Characters outside code page 437 arrive as "?", letters outside
        # A-Z are no drive letters; neither ends the program abnormally.
        self.assert_usage(["/\u00e9", "C:\\X"])
        self.assert_usage(["\u4e2d:", "/B7"])

    def test_command_file_that_cannot_be_opened(self):
        result = self.run_zarnsav(["@missing.txt"])
        self.assertEqual(result.returncode, 2)
        self.assertNotIn(b"Usage", result.stdout)
        lines = self.log_lines()
        self.assertIn(b"Error opening command file::2", lines)
        self.assertTrue(lines[0].startswith(b"Backup started"))
        self.assertTrue([l for l in lines if l][-1].startswith(b"Backup finished"))


if __name__ == "__main__":
    z.run_tests()
