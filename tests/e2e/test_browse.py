"""zarnview end to end: the catalog list in a real 80x25 terminal, its keys,
searches, help, screen dumps, the record limit and the alerts."""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
TITLE = "Disk Date         Time           Size Name                                    "
KEY_LINE = ("1HELP  2Dir->3<-Dir4FIND 5Find->6<-Find7Disk->8<-Disk9Set->10<-Set"
            "11     12     ")


# ---- a small catalog writer: one line per entry, each set opened by a set line
def fdate(y, m, d):
    return ((y - 1980) << 9) | (m << 5) | d


def ftime(h, m, s):
    return (h << 11) | (m << 5) | (s // 2)


class Record:
    def __init__(self, disk, name, size=0, date=fdate(1994, 3, 7), time_=ftime(9, 5, 8),
                 type_=b"d"):
        self.disk, self.name, self.size, self.date, self.time = disk, name, size, date, time_
        self.type = type_

    def encode(self):
        return (self.disk.encode() + self.type + struct.pack("<HHII", self.date, self.time,
                                                             self.size & 0xFFFFFFFF, 0)
                + self.name.encode("cp437") + b"\r\n")

    def row(self):
        """The 78 characters the list shows for this record."""
        d, t = self.date, self.time
        month = (d >> 5) & 15
        when = " %2d/%s/%4d  %2d:%02d:%02d " % (d & 31, MONTHS[month - 1] if 1 <= month <= 12 else "???",
                                                1980 + (d >> 9), t >> 11, (t >> 5) & 63, (t & 31) * 2)
        if self.type == b"\0":
            text = "   %s           %-50.50s" % (when, "New Backup")
        else:
            size = self.size - (1 << 32) if self.size >= 1 << 31 else self.size
            text = "%3.3s%s%10d %-50.50s" % (self.disk, when, size, self.name)
        return text[:78]


def set_line(date=fdate(1994, 3, 7), time_=ftime(10, 20, 30)):
    return Record("000", "", 0, date, time_, b"\0")


def write_catalog(path, records):
    with open(path, "wb") as f:
        for r in records:
            f.write(r.encode())


# Three sets; the first over two disks.
SETS = [
    set_line(fdate(1994, 3, 7), ftime(10, 20, 30)),     # 0
    Record("001", "C:\\AUTOEXEC.BAT", 312),             # 1
    Record("001", "C:\\DOC", 0, type_=b"2"),            # 2
    Record("001", "C:\\DOC\\ReadMe.txt", 1234),         # 3
    Record("001", "C:\\DOC\\A.TXT", 99),                # 4
    Record("002", "C:\\DOC\\B.TXT", 100000),            # 5
    Record("002", "C:\\SRC\\MAIN.C", 4321),             # 6
    Record("002", "C:\\SRC\\UTIL.C", 77),               # 7
    set_line(fdate(1995, 11, 20), ftime(8, 0, 2)),      # 8
    Record("001", "D:\\README", 5),                     # 9
    Record("001", "D:\\X\\Y.TXT", 6),                   # 10
    set_line(fdate(2001, 12, 31), ftime(23, 59, 58)),   # 11
    Record("001", "E:\\Z", 7),                          # 12
]


class Browser(z.TestCase):
    def start(self, records=None, raw=None):
        ws = self.workspace()
        path = ws.path("ZARNSAV.DIR")
        if raw is not None:
            with open(path, "wb") as f:
                f.write(raw)
        elif records is not None:
            write_catalog(path, records)
        t = ws.terminal(["zarnview"])
        return ws, t

    def start_list(self, records):
        ws, t = self.start(records)
        t.wait_for(TITLE[:30])
        self.rows = [r.row() for r in records]
        return ws, t

    def current(self, t):
        """Index of the current record: the item on the list's first row and
        the cursor's row."""
        lines = t.screen()
        top = self.rows.index(lines[1][1:79])
        row, _, _ = t.cursor()
        return top + row - 1

    def expect_current(self, t, index, timeout=5.0):
        deadline = time.time() + timeout
        while True:
            try:
                got = self.current(t)
            except ValueError:
                got = None
            if got == index:
                return
            if time.time() > deadline:
                self.fail("current record %r, expected %d; screen:\n%s" % (got, index, t.text()))
            time.sleep(0.05)

    def press(self, t, key, index):
        t.send(key)
        self.expect_current(t, index)

    def press_nothing(self, t, key, index):
        """A key that changes nothing: give it time, then look."""
        t.send(key)
        time.sleep(0.4)
        self.assertEqual(self.current(t), index)

    def quit(self, t):
        time.sleep(0.1)
        t.send("Escape")
        self.assertEqual(t.wait_exit(), 0)

    # ---- the list
    def test_list_title_and_key_line(self):
        records = SETS + [Record("003", "C:\\MORE\\F%02d" % i, i) for i in range(20)]
        ws, t = self.start_list(records)
        lines = t.screen()
        self.assertEqual(lines[0], TITLE + "═╗")
        for i in range(22):
            self.assertEqual(lines[1 + i], "║" + records[i].row() + "║")
        self.assertEqual(lines[23], "╚" + "═" * 78 + "╝")
        self.assertEqual(lines[24], KEY_LINE)
        self.assertEqual(lines[1][1:48], "     7/Mar/1994  10:20:30            New Backup")
        self.assertEqual(lines[4][1:55], "001  7/Mar/1994   9:05:08       1234 C:\\DOC\\ReadMe.txt")
        self.expect_current(t, 0)
        self.quit(t)

    def test_cursor_keys_and_paging(self):
        records = SETS + [Record("003", "C:\\MORE\\F%03d" % i, i) for i in range(87)]  # 100 in all
        ws, t = self.start_list(records)
        self.expect_current(t, 0)
        self.press_nothing(t, "Up", 0)
        self.press(t, "Down", 1)
        self.press(t, "Down", 2)
        self.press(t, "Up", 1)
        self.press(t, "PageDown", 11)      # the window moves by 11 rows, the current record along
        self.press(t, "PageDown", 22)
        self.press(t, "End", 99)
        self.press_nothing(t, "Down", 99)
        self.assertEqual(t.screen()[22][1:79], records[99].row())
        self.press(t, "PageUp", 88)        # window back by 11, current to its last row
        self.press(t, "Home", 0)
        for _ in range(8):
            t.send("PageDown")
        self.expect_current(t, 78)         # never past the last full window
        self.assertEqual(t.screen()[22][1:79], records[99].row())
        self.quit(t)

    def test_set_line_only(self):
        ws, t = self.start([set_line()])
        lines = t.wait_for("New Backup")
        self.assertEqual(lines[1], "║" + set_line().row() + "║")
        self.assertEqual(lines[1][1:4], "   ")
        self.assertEqual(lines[2], "╚" + "═" * 78 + "╝")
        self.quit(t)

    # ---- jumps
    def test_directory_disk_and_set_keys(self):
        ws, t = self.start_list(SETS)
        self.press(t, "F2", 1)           # the set line's empty directory
        self.press(t, "F2", 3)           # past C:\AUTOEXEC.BAT and C:\DOC, both in C:
        self.press(t, "F3", 1)           # first of C:\DOC: to the start of C: above it
        self.press(t, "F7", 5)           # disk 001 to 002
        self.press(t, "F7", 8)           # disk 002 to the next set line
        self.press(t, "F8", 5)
        self.press(t, "F8", 1)
        self.press(t, "F9", 8)
        self.press(t, "F9", 11)
        self.press_nothing(t, "F9", 11)  # the last set
        self.press(t, "F10", 8)
        self.press(t, "F10", 0)
        self.press_nothing(t, "F10", 0)
        self.quit(t)

    # ---- search
    def test_find_next_previous(self):
        ws, t = self.start_list(SETS)
        t.send("F4")
        t.wait_for("Search string")
        t.type("readme")
        lines = t.wait_for("Search string README")
        self.assertEqual(lines[24], " " * 80)   # the search window has no key labels
        t.send("Enter")
        self.expect_current(t, 3)                # C:\DOC\ReadMe.txt
        self.press(t, "F5", 9)                   # D:\README
        self.press_nothing(t, "F5", 9)
        self.press(t, "F6", 3)
        self.press_nothing(t, "F6", 3)
        self.press(t, "n", 9)
        self.press(t, "p", 3)
        self.quit(t)

    def test_escape_in_the_search_window(self):
        ws, t = self.start_list(SETS)
        self.press(t, "Down", 1)
        t.send("f")
        t.wait_for("Search string")
        t.type("main")
        t.wait_for("Search string MAIN")
        time.sleep(0.1)
        t.send("Escape")
        time.sleep(0.4)
        self.assertNotIn("Search string", t.text())
        self.assertEqual(t.screen()[24], KEY_LINE)
        self.assertEqual(self.current(t), 1)
        self.press_nothing(t, "F5", 1)           # no search text was taken
        self.quit(t)

    # ---- help and dumps
    def test_help_box(self):
        ws, t = self.start_list(SETS)
        t.send("F1")
        lines = t.wait_for("ZARNVIEW OS/2 catalog browser V2.6")
        text = "\n".join(lines)
        for line in ["Use cursor Up, Down, PgUp, PgDn, Home, End, to move about the list.",
                     "F4 or F  Finds (part of) a filename",
                     "F10      Moves to start of previous backup set"]:
            self.assertIn(line, text)
        t.send("x")
        deadline = time.time() + 5
        while "ZARNVIEW" in t.text() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(t.screen()[1], "║" + SETS[0].row() + "║")
        self.expect_current(t, 0)
        self.quit(t)

    def test_tab_appends_a_screen_dump(self):
        ws, t = self.start_list(SETS)
        dump = ws.path("DUMP.TXT")
        with open(dump, "wb") as f:
            f.write(b"earlier\n")
        self.press(t, "Down", 1)
        t.send("Tab")
        t.wait_for("File for dump")
        t.type("DUMP.TXT")
        t.send("Enter")
        def lines_written():
            with open(dump, "rb") as f:
                return f.read().count(b"\n")
        deadline = time.time() + 5
        while lines_written() < 26 and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        with open(dump, "rb") as f:
            lines = f.read().split(b"\n")
        self.assertEqual(lines[0], b"earlier")
        self.assertEqual(len(lines), 1 + 25 + 1)      # 25 rows, each ended by LF
        self.assertEqual(lines[-1], b"")
        self.assertEqual(lines[1], TITLE.encode() + b"\xcd\xbb")
        self.assertEqual(lines[2], b"\xba" + SETS[0].row().encode() + b"\xba")
        self.assertEqual(lines[1 + 14], b"\xc8" + b"\xcd" * 78 + b"\xbc")
        self.assertEqual(lines[1 + 15], b" ")          # a blank row: one blank
        self.assertEqual(lines[1 + 24], KEY_LINE.rstrip().encode())
        self.assertNotIn(b"\r", b"\n".join(lines))
        self.assertNotIn(b"File for dump", b"\n".join(lines))
        self.assertEqual(self.current(t), 1)
        self.quit(t)

    # ---- limits and alerts
    def test_ten_thousand_records_of_ten_thousand_and_one(self):
        records = [set_line()] + [Record("001", "C:\\F%05d" % i, i) for i in range(1, 10001)]
        ws, t = self.start_list(records)
        self.press(t, "End", 9999)
        lines = t.screen()
        self.assertEqual(lines[22][1:79], records[9999].row())
        self.assertNotIn("C:\\F10000", t.text())
        self.quit(t)

    def test_empty_catalog(self):
        ws, t = self.start(raw=b"")
        lines = t.wait_for("File ZARNSAV.DIR empty")
        row = next(i for i, line in enumerate(lines) if "File ZARNSAV.DIR empty" in line)
        self.assertEqual(row, 11)
        t.send("x")
        self.assertEqual(t.wait_exit(), 0)

    def test_missing_catalog(self):
        ws, t = self.start()
        lines = t.wait_for("opening ZARNSAV.DIR")
        text = "\n".join(lines)
        self.assertRegex(text, r"Error \d+ opening ZARNSAV\.DIR")
        t.send("Enter")
        self.assertEqual(t.wait_exit(), 0)

    def test_exit_code_is_zero_without_a_terminal(self):
        ws = self.workspace()
        write_catalog(ws.path("ZARNSAV.DIR"), SETS)
        # Keys from a pipe: moves, then Escape at the end of input.
        r = ws.run_plain(["zarnview"], input=b"\x1b[B\x1b[B\x1b", timeout=30)
        self.assertEqual(r.returncode, 0)
        # Keys that run out while the list waits: still 0, with the reason.
        r = ws.run_plain(["zarnview"], input=b"\x1b[B", timeout=30)
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"End of input while waiting for a key", r.stdout)
        # The alert of a missing catalog, with no key to answer it.
        os.remove(ws.path("ZARNSAV.DIR"))
        r = ws.run_plain(["zarnview"], input=b"", timeout=30)
        self.assertEqual(r.returncode, 0)

    def test_lines_it_cannot_show_are_said_once_and_the_rest_shown(self):
        # A line longer than a read, one that is no catalog line (a cut line
        # with the next run's set line glued onto it), and a cut last line:
        # one alert counts them, then the list shows every other line.
        glued = b"001d\x01\x02" + b"000\0" + struct.pack("<HHII", fdate(1995, 1, 2), 0, 0, 0) + b"\r\n"
        shown = SETS[:4] + [Record("001", "C:\\AFTER.TXT", 5), set_line(fdate(1996, 6, 6))] + SETS[9:11]
        raw = b"".join(r.encode() for r in SETS[:4])
        raw += Record("001", "L" * 40000).encode() + shown[4].encode() + glued
        raw += b"".join(r.encode() for r in shown[5:]) + Record("001", "C:\\CUT\\NAME").encode()[:24]
        ws, t = self.start(raw=raw)
        lines = t.wait_for("Damaged lines of ZARNSAV.DIR not shown: 3")
        self.assertNotIn(TITLE[:30], "\n".join(lines))
        t.send("Enter")
        lines = t.wait_for(TITLE[:30])
        self.rows = [r.row() for r in shown]
        self.assertEqual([line[1:79] for line in lines[1:1 + len(shown)]], self.rows)
        self.assertEqual(lines[1 + len(shown)], "╚" + "═" * 78 + "╝")
        self.press(t, "F9", 5)  # the set line after the glued line is one
        self.quit(t)


if __name__ == "__main__":
    z.run_tests()
