"""The manual pages in man/: each renders without a single warning under
groff and mandoc, has the sections a reader looks for, and documents every
option letter that its program's own usage text lists (the text the built
program prints), and every function key of the browser's help box.

    python3 test_man_pages.py --bin <build dir>
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAN_DIR = os.path.join(SOURCE, "man")
BIN = None

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
            "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]

# The arguments that make each program print its usage text.
USAGE_ARGUMENTS = {"zarnsav": [], "zarnload": ["/?"], "zarnlist": ["/?"]}


def pages():
    return sorted(glob.glob(os.path.join(MAN_DIR, "*.[1-9]")))


def page_path(name, section=1):
    return os.path.join(MAN_DIR, "%s.%d" % (name, section))


def section_source(path, heading):
    """The roff source of one section, font changes and escapes taken out."""
    with open(path, encoding="ascii") as f:
        source = f.read()
    match = re.search(r'(?ms)^\.SH "?%s"?\n(.*?)(?=^\.SH |\Z)' % heading, source)
    if not match:
        raise AssertionError("%s has no section %s" % (path, heading))
    text = re.sub(r"\\f[BIRP]", "", match.group(1))
    return text.replace("\\-", "-").replace("\\&", "")


def item_tags(section):
    """The tags of the section's tagged paragraphs: the line after each .TP,
    without its macro and quotes."""
    tags = re.findall(r"(?m)^\.TP\n(?:\.[A-Z]{1,2} )?(.*)$", section)
    return [tag.replace('"', "") for tag in tags]


def option_items(section):
    """The option letters that head an item of a list (/A, /Bnnn, /W[0-3])."""
    return {m.group(1) for tag in item_tags(section)
            for m in [re.match(r"/([A-Z])(?![A-Z])", tag)] if m}


def usage_text(program):
    with tempfile.TemporaryDirectory() as cwd:  # the logs land here
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZARN_")}
        result = subprocess.run([os.path.join(BIN, program)] + USAGE_ARGUMENTS[program],
                                cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
    out = result.stdout.decode("cp437")
    if result.returncode != 1 or "Usage :-" not in out:
        raise AssertionError("%s printed no usage text (exit %d):\n%s"
                             % (program, result.returncode, out))
    return out


def usage_letters(text):
    """Option letters of a usage text: its "/X =" lines and the [/Bnnn],
    [/+-ACD...] and [/D/L] groups of its synopsis."""
    letters = set()
    for line in text.splitlines():
        defined = re.match(r"\s*/([A-Z])[a-z]*\s*=", line)
        if defined:
            letters.add(defined.group(1))
        for group in re.findall(r"\[/\+-([A-Z]+)\]", line):
            letters.update(group)
        for group in re.findall(r"\[((?:/[A-Z])+)\]", line):
            letters.update(group[1::2])
        letters.update(re.findall(r"\[/([A-Z])[a-z]+\]", line))
    return letters


def help_box_keys():
    """Function keys and letters the browser's help box names."""
    with open(os.path.join(SOURCE, "browse", "browse_keys.cpp"), encoding="utf-8") as f:
        source = f.read()
    keys = set()
    for key, letter in re.findall(r'"(F\d+)(?: or ([A-Z]))?\s{2,}[A-Z]', source):
        keys.add(key)
        if letter:
            keys.add(letter)
    return keys


class Rendering(unittest.TestCase):
    def test_pages_exist_for_every_program_and_the_suite(self):
        for name in ("zarnsav", "zarnload", "zarnlist", "zarnview"):
            self.assertTrue(os.path.isfile(page_path(name)), name)
        self.assertTrue(os.path.isfile(page_path("zarn", 7)))

    def test_groff_renders_every_page_without_warnings(self):
        for path in pages():
            with self.subTest(page=os.path.basename(path)):
                r = subprocess.run(["groff", "-man", "-ww", "-z", path],
                                   capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_mandoc_finds_nothing_to_warn_about(self):
        for path in pages():
            with self.subTest(page=os.path.basename(path)):
                r = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", path],
                                   capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_title_names_the_file_and_the_sections_come_in_order(self):
        for path in pages():
            name, section = os.path.basename(path).rsplit(".", 1)
            with open(path, encoding="ascii") as f:
                source = f.read()
            with self.subTest(page=os.path.basename(path)):
                self.assertRegex(source, r"(?m)^\.TH %s %s " % (name.upper(), section))
                headings = [h.strip('"') for h in re.findall(r"(?m)^\.SH (.+)$", source)]
                self.assertEqual([h for h in headings if h in SECTIONS], SECTIONS)


class Options(unittest.TestCase):
    def test_every_usage_letter_is_an_option_item_and_in_the_synopsis(self):
        for program in USAGE_ARGUMENTS:
            with self.subTest(program=program):
                letters = usage_letters(usage_text(program))
                self.assertTrue(letters, "no option letters found in the usage text")
                page = page_path(program)
                missing = letters - option_items(section_source(page, "OPTIONS"))
                self.assertFalse(missing, "options without an item: %s" % sorted(missing))
                synopsis = section_source(page, "SYNOPSIS")
                groups = "".join(re.findall(r"\[/\+-([A-Z]+)\]", synopsis))
                shown = set(re.findall(r"/([A-Z])", synopsis)) | set(groups)
                self.assertFalse(letters - shown, "not in the synopsis: %s"
                                 % sorted(letters - shown))

    def test_usage_letters_are_read_from_each_form(self):
        text = ("ZARNSAV [<disk>:] [/Bnnn] [/Fname]\n"
                "        [/+-ACX] <pathnames>\n"
                "ZARNLIST [<disk>][/D/L] [<files to list>]\n"
                "/Wprog= Run prog\n"
                "   /Q = Quiet\n"
                "   /E = text naming ZARNSAV /R(aw) in passing\n")
        self.assertEqual(usage_letters(text), set("BFACXDLWQE"))

    def test_every_key_of_the_browser_help_box_is_an_item(self):
        keys = help_box_keys()
        self.assertIn("F10", keys)
        tags = item_tags(section_source(page_path("zarnview"), "OPTIONS"))
        named = {key for tag in tags for key in re.split(r"\s*[,/]\s*", tag.strip())}
        self.assertFalse(keys - named, "keys without an item: %s" % sorted(keys - named))


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="build directory with the programs")
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
