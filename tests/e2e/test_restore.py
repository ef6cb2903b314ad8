"""End-to-end tests of zarnload on archive disks built here.

A small writer of the archive stream (stored records with correct CRCs, cut
into data blocks and spread over file-mode disks) makes the backup sets; the
tests drive zarnload in a terminal, swap disks when it asks, answer its
prompts, and check the restored files, the screen, the log and the exit code.
"""

import calendar
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zarn_e2e as z  # noqa: E402

# ---------------------------------------------------------------- archive writer

CRC_TABLE = []
for _k in range(256):
    _c = _k
    for _ in range(8):
        _c = (_c >> 1) ^ 0xA001 if _c & 1 else _c >> 1
    CRC_TABLE.append(_c)


def crc16(data, crc=0):
    for b in data:
        crc = (crc >> 8) ^ CRC_TABLE[(crc ^ b) & 0xFF]
    return crc


REC_END, REC_APPENDED, REC_PASSWORD = 0x00, 0x01, 0x02
REC_DIR, REC_EMPTY_FILE, REC_DIR_EA, REC_STORED = ord("2"), ord("3"), ord("4"), ord("d")
ENTRY_START = 0x8000
MAX_PAYLOAD = 8186
FILE_BLOCK = 32768
EMPTY_EA = struct.pack("<I", 4)

STAMP = (2021, 3, 14, 15, 9, 26)       # set stamp of the sets made here
ENTRY_STAMP = (2020, 5, 17, 10, 20, 30)  # last-write time of backed-up entries


def fdate(y, mo, d):
    return ((y - 1980) << 9) | (mo << 5) | d


def ftime(h, mi, s):
    return (h << 11) | (mi << 5) | (s // 2)


def epoch(stamp):
    return calendar.timegm(stamp + (0, 0, 0))


def record(rtype, payload, entry_start, crc=None, marker=0xA7):
    if crc is None:
        crc = crc16(payload)
    length = len(payload) | (ENTRY_START if entry_start else 0)
    return struct.pack("<HHBB", crc, length, marker, rtype) + payload


def fea2list(attributes):
    """An FEA2LIST of (name, value, flags) entries, 4-byte aligned."""
    entries = []
    for i, (name, value, flags) in enumerate(attributes):
        body = struct.pack("<BBH", flags, len(name), len(value)) + name + b"\0" + value
        size = 4 + len(body)
        padded = (size + 3) & ~3
        last = i == len(attributes) - 1
        entries.append(struct.pack("<I", 0 if last else padded) + body + b"\0" * (padded - size))
    blob = b"".join(entries)
    return struct.pack("<I", 4 + len(blob)) + blob


class Stream:
    """Records of one backup run, in stored mode."""

    def __init__(self, password=None):
        self.records = []
        self.data_crc = 0
        self.ea_crc = 0
        if password is not None:
            self.records.append(record(REC_PASSWORD, scramble(password) + b"\0", True, crc=0x1234))

    def _header(self, size, name, date, tm):
        raw = name.encode("cp437") + b"\0"
        head = struct.pack("<IHHHHHH", size, date, tm, self.data_crc, len(raw), self.ea_crc, 0xA7)
        return head + raw

    def add_dir(self, name, eas=None, stamp=ENTRY_STAMP):
        date, tm = fdate(*stamp[:3]), ftime(*stamp[3:])
        head = self._header(0, name, date, tm)
        if eas is None:
            self.records.append(record(REC_DIR, head, True))
            self.data_crc, self.ea_crc = 0, 0
        else:
            part = fea2list(eas)
            self.records.append(record(REC_DIR_EA, head + part, True))
            self.data_crc, self.ea_crc = 0, crc16(part)

    def add_file(self, name, data, eas=None, stamp=ENTRY_STAMP):
        date, tm = fdate(*stamp[:3]), ftime(*stamp[3:])
        head = self._header(len(data), name, date, tm)
        part = fea2list(eas) if eas else EMPTY_EA
        if not data:
            self.records.append(record(REC_EMPTY_FILE, head + part, True))
        else:
            body = part + data
            first = MAX_PAYLOAD - len(head)
            self.records.append(record(REC_STORED, head + body[:first], True))
            rest = body[first:]
            while rest:
                self.records.append(record(REC_STORED, rest[:MAX_PAYLOAD], False))
                rest = rest[MAX_PAYLOAD:]
        self.data_crc, self.ea_crc = crc16(data), crc16(part)

    def end(self):
        self.records.append(record(REC_END, struct.pack("<H", self.ea_crc), True, crc=self.data_crc))
        return self


PASSWORD_KEY = bytes([0x5A, 0x61, 0x72, 0x6E, 0x53, 0x61, 0x76, 0x21])
PASSWORD_SUBSTITUTE = 0xA5


def scramble(text):
    out = bytearray()
    for i, ch in enumerate(text[:8].upper().encode()):
        v = ch ^ PASSWORD_KEY[i]
        out.append(v if v else PASSWORD_SUBSTITUTE)
    return bytes(out)


def cut_disks(records, capacities, block_size=FILE_BLOCK):
    """Cuts the stream into blocks and the blocks into disks of the given
    stream capacities (the last capacity repeats). Returns one bytes object
    (the archive file) per disk."""
    stream = b"".join(records)
    starts, pos = set(), 0
    for r in records:
        starts.add(pos)
        pos += len(r)
    disks, offset, index = [], 0, 0
    while offset < len(stream):
        capacity = capacities[min(index, len(capacities) - 1)]
        disk = bytearray()
        while offset < len(stream) and len(disk) < capacity:
            size = min(block_size, capacity - len(disk))
            data = stream[offset:offset + size - 6]
            first = 0
            for i in range(len(data)):
                if offset + i in starts:
                    first = 6 + i
                    break
            last = offset + len(data) == len(stream)
            header = struct.pack("<HHH", crc16(data), len(data), first | (0x8000 if last else 0))
            disk += header + data
            offset += len(data)
        disks.append(bytes(disk))
        index += 1
    return disks


def block_offsets(disk):
    """Start offsets of the blocks of one archive file."""
    offsets, pos = [], 0
    while pos < len(disk):
        offsets.append(pos)
        pos += 6 + struct.unpack_from("<H", disk, pos + 2)[0]
    return offsets


# ---------------------------------------------------------------- helpers

class Restore(z.TestCase):

    def setUp(self):
        self.ws = self.workspace()
        self.out = self.ws.mkdir("out")
        self.ws.map_drive("C", self.out)
        self.work = self.ws.mkdir("work")   # current directory: log, /A and /C targets

    def make_set(self, disks, name="set", base="ZARNPACK", stamp=STAMP, number_from=1):
        """Virtual floppies holding the archive files; returns their paths."""
        paths = []
        for i, content in enumerate(disks):
            p = self.ws.virtual_floppy("%s%d" % (name, i + 1), capacity=4 * 1024 * 1024)
            f = os.path.join(p, "%s.%03d" % (base, number_from + i))
            with open(f, "wb") as fh:
                fh.write(content)
            t = epoch(stamp)
            os.utime(f, (t, t))
            paths.append(p)
        return paths

    def start(self, args, disk=None):
        # Drive A is a link from the start, so that disks can be swapped.
        if disk is not None:
            self.ws.insert("A", disk)
        else:
            self.ws.eject("A")
        return self.ws.terminal(["zarnload"] + args, cwd=self.work)

    def log(self):
        with open(os.path.join(self.work, "ZARNLOAD.LOG"), "rb") as f:
            return f.read().decode("cp437")

    def read_out(self, rel):
        with open(os.path.join(self.out, rel), "rb") as f:
            return f.read()

    def run_through(self, t, disks, answers=()):
        """Answers every disk prompt with the next disk, then the answers."""
        for d in disks:
            t.wait_for("Insert disk")
            self.ws.insert("A", d)
            t.send("Enter")
            time.sleep(0.1)
        for a in answers:
            t.type(a)
        return t.wait_exit()


def sample_stream():
    s = Stream()
    s.add_dir("C:\\DATA")
    s.add_file("C:\\DATA\\A.TXT", b"hello world\r\n")
    s.add_file("C:\\DATA\\BIG.BIN", bytes((i * 7) & 0xFF for i in range(100000)))
    s.add_file("C:\\DATA\\EMPTY.TXT", b"")
    s.add_file("C:\\DATA\\SUB\\C.TXT", b"deep")
    return s.end()


# ---------------------------------------------------------------- tests

class Basic(Restore):

    def test_restore_to_mapped_drive(self):
        disks = self.make_set(cut_disks(sample_stream().records, [40000]))
        self.assertEqual(len(disks), 3)
        t = self.start([])
        code = self.run_through(t, disks)
        self.assertEqual(code, 0, t.text())
        self.assertEqual(self.read_out("DATA/A.TXT"), b"hello world\r\n")
        self.assertEqual(self.read_out("DATA/BIG.BIN"), bytes((i * 7) & 0xFF for i in range(100000)))
        self.assertEqual(self.read_out("DATA/EMPTY.TXT"), b"")
        self.assertEqual(self.read_out("DATA/SUB/C.TXT"), b"deep")
        st = os.stat(os.path.join(self.out, "DATA/A.TXT"))
        self.assertEqual(int(st.st_mtime), epoch(ENTRY_STAMP))
        self.assertIn("Restored OK", t.text())
        log = self.log()
        self.assertIn("Restore started", log)
        self.assertIn("Restore finished", log)


if __name__ == "__main__":
    z.run_tests()
