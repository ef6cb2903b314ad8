"""Backup sets made by hand for the end-to-end tests: stream records with
correct CRCs (entries, password, end and append records), cut into data
blocks and spread over file-mode disks (the archive files ZARNPACK.nnn) or
raw 1.44 MB floppy images. Sets zarnsav made are read back with
backup_stream and raw_images; this module only writes."""

import calendar
import os
import struct

from backup_stream import (
    BLOCK_SIZE, ENTRY_START, MAX_PAYLOAD, RECORD_MARKER, REC_APPENDED, REC_DIR, REC_DIR_EA,
    REC_EMPTY_FILE, REC_END, REC_PASSWORD, REC_STORED, crc16)
from raw_images import CAPACITY as RAW_CAPACITY
from raw_images import SECTOR, TRACK, TRACKS

EMPTY_EA = struct.pack("<I", 4)
ENTRY_STAMP = (2020, 5, 17, 10, 20, 30)  # default last-write time of entries


def fdate(year, month, day):
    return ((year - 1980) << 9) | (month << 5) | day


def ftime(hours, minutes, seconds):
    return (hours << 11) | (minutes << 5) | (seconds // 2)


def epoch(stamp):
    """Seconds since 1970 (UTC) of a (year, month, day, h, m, s) stamp."""
    return calendar.timegm(tuple(stamp) + (0, 0, 0))


def record(rtype, payload, entry_start, crc=None, marker=RECORD_MARKER):
    """A stream record; crc defaults to the CRC of the payload."""
    if crc is None:
        crc = crc16(payload)
    length = len(payload) | (ENTRY_START if entry_start else 0)
    return struct.pack("<HHBB", crc, length, marker, rtype) + payload


def ea_part(attributes):
    """The EA part of an entry: a list of (name, value, flags), 4-byte aligned."""
    entries = []
    for i, (name, value, flags) in enumerate(attributes):
        body = struct.pack("<BBH", flags, len(name), len(value)) + name + b"\0" + value
        size = 4 + len(body)
        padded = (size + 3) & ~3
        last = i == len(attributes) - 1
        entries.append(struct.pack("<I", 0 if last else padded) + body + b"\0" * (padded - size))
    blob = b"".join(entries)
    return struct.pack("<I", 4 + len(blob)) + blob


PASSWORD_KEY = bytes([0x5A, 0x61, 0x72, 0x6E, 0x53, 0x61, 0x76, 0x21])
PASSWORD_SUBSTITUTE = 0xA5


def scramble(text):
    """A password as its record holds it (without the closing zero)."""
    out = bytearray()
    for i, ch in enumerate(text[:8].upper().encode()):
        v = ch ^ PASSWORD_KEY[i]
        out.append(v if v else PASSWORD_SUBSTITUTE)
    return bytes(out)


class Entry:
    """A file (data given, possibly empty) or a directory, for Stream.entry."""

    def __init__(self, name, data=b"", directory=False, date=None, time=None):
        self.name = name
        self.data = data
        self.directory = directory
        self.date = date if date is not None else fdate(2023, 11, 5)
        self.time = time if time is not None else ftime(14, 30, 20)

    @property
    def type(self):
        if self.directory:
            return REC_DIR
        return REC_EMPTY_FILE if not self.data else REC_STORED

    @property
    def size(self):
        return 0 if self.directory else len(self.data)


class Stream:
    """The records of a set in stored mode, in order. Each entry header
    carries the data and EA CRCs of the entry before it, the end record
    those of the last entry."""

    def __init__(self, password=None):
        self.records = []
        self.headers = []  # (entry, start, end) of every header record
        self.data_crc = 0
        self.ea_crc = 0
        if password is not None:
            self.password(scramble(password), crc=0x1234)

    @property
    def data(self):
        return b"".join(self.records)

    @property
    def starts(self):
        """Stream offset where each record begins."""
        out, at = [], 0
        for r in self.records:
            out.append(at)
            at += len(r)
        return out

    def _header(self, size, name, date, tm):
        raw = name.encode("cp437") + b"\0"
        head = struct.pack("<IHHHHHH", size, date, tm, self.data_crc, len(raw), self.ea_crc, 0xA7)
        return head + raw

    def _add_entry(self, e, eas):
        start = sum(len(r) for r in self.records)
        head = self._header(e.size, e.name, e.date, e.time)
        if e.directory:
            part = ea_part(eas) if eas else b""
            header = record(REC_DIR_EA if eas else REC_DIR, head + part, True)
            self.records.append(header)
            self.data_crc, self.ea_crc = 0, crc16(part) if eas else 0
        else:
            part = ea_part(eas) if eas else EMPTY_EA
            body = part + e.data
            first = MAX_PAYLOAD - len(head)
            header = record(e.type, head + body[:first], True)
            self.records.append(header)
            rest = body[first:]
            while rest:
                self.records.append(record(REC_STORED, rest[:MAX_PAYLOAD], False))
                rest = rest[MAX_PAYLOAD:]
            self.data_crc, self.ea_crc = crc16(e.data), crc16(part)
        self.headers.append((e, start, start + len(header)))

    def entry(self, e, eas=None):
        self._add_entry(e, eas)
        return self

    def add_dir(self, name, eas=None, stamp=ENTRY_STAMP):
        return self.entry(Entry(name, directory=True, date=fdate(*stamp[:3]), time=ftime(*stamp[3:])), eas)

    def add_file(self, name, data, eas=None, stamp=ENTRY_STAMP):
        return self.entry(Entry(name, data, date=fdate(*stamp[:3]), time=ftime(*stamp[3:])), eas)

    def password(self, scrambled=b"\x91\x92\x93", crc=0xBEEF):
        # The record CRC of a password record means nothing.
        self.records.append(record(REC_PASSWORD, scrambled + b"\0", True, crc=crc))
        return self

    def end(self, appended=False):
        """The end record (an append record: the end of an earlier run that
        a later run extends)."""
        self.records.append(record(REC_APPENDED if appended else REC_END, struct.pack("<H", self.ea_crc), True,
                                   crc=self.data_crc))
        return self


class Disk:
    def __init__(self, number, blocks):
        self.number = number
        self.blocks = blocks  # list of (stream offset, length incl. header, bytes)

    @property
    def content(self):
        """The disk's archive file."""
        return b"".join(b for _, _, b in self.blocks)

    @property
    def start(self):
        return self.blocks[0][0]


def _data_and_starts(stream):
    if isinstance(stream, Stream):
        return stream.data, set(stream.starts)
    starts, at = set(), 0
    for r in stream:
        starts.add(at)
        at += len(r)
    return b"".join(stream), starts


def cut(stream, disk_sizes, block_size=BLOCK_SIZE, repeat_last=False):
    """Spreads a Stream (or a list of records) over disks: disk_sizes[i]
    bytes of blocks on disk i; past the list the last disk takes the rest,
    or with repeat_last each further disk has the last size. Blocks are
    block_size bytes but the last of a disk, which takes what is left of
    it. Returns Disk objects."""
    data, starts = _data_and_starts(stream)
    disks = []
    pos = 0
    number = 1
    while pos < len(data):
        if number - 1 < len(disk_sizes):
            capacity = disk_sizes[number - 1]
        else:
            capacity = disk_sizes[-1] if repeat_last else 1 << 30
        blocks = []
        used = 0
        while pos < len(data) and used < capacity:
            size = min(block_size, capacity - used, len(data) - pos + 6)
            length = size - 6
            first = next((i + 6 for i in range(length) if pos + i in starts), 0)
            last = pos + length == len(data)
            chunk = data[pos:pos + length]
            header = struct.pack("<HHH", crc16(chunk), length, first | (0x8000 if last else 0))
            blocks.append((pos, size, header + chunk))
            pos += length
            used += size
        disks.append(Disk(number, blocks))
        number += 1
    return disks


def cut_disks(records, capacities, block_size=BLOCK_SIZE):
    """The archive file of each disk (bytes) for the records cut into blocks
    over disks of the given capacities, the last capacity repeating."""
    return [d.content for d in cut(records, capacities, block_size, repeat_last=True)]


def block_offsets(archive):
    """Start offsets of the blocks of one archive file."""
    offsets, pos = [], 0
    while pos < len(archive):
        offsets.append(pos)
        pos += 6 + struct.unpack_from("<H", archive, pos + 2)[0]
    return offsets


def write_disk(folder, disk, stamp_seconds):
    """The disk's archive file ZARNPACK.nnn in folder, dated with the set
    stamp (seconds since 1970)."""
    name = os.path.join(folder, "ZARNPACK.%03d" % disk.number)
    with open(name, "wb") as f:
        f.write(disk.content)
    os.utime(name, (stamp_seconds, stamp_seconds))
    return name


def raw_image(disk, date, time):
    """The disk as a raw 1.44 MB image: the volume header in sector 1 of
    track 0, block k in logical track k (cylinder k / 2, head k % 2), and the
    last logical track in sectors 2 to 18 of track 0."""
    image = bytearray(TRACK * TRACKS)
    total = sum(size for _, size, _ in disk.blocks)
    header = struct.pack("<HHH13sxIH", 0xA7, date, time, b"ZARNPACK.%03d" % disk.number, total, TRACK)
    image[0:len(header)] = header
    for k, (_, size, block) in enumerate(disk.blocks, start=1):
        offset = k * TRACK if k < TRACKS else SECTOR
        assert k <= TRACKS and len(block) <= (TRACK if k < TRACKS else TRACK - SECTOR)
        image[offset:offset + len(block)] = block
    return bytes(image)


def write_raw_image(path, disk, date, time):
    with open(path, "wb") as f:
        f.write(raw_image(disk, date, time))
    return path


def raw_images(records, stamp):
    """Raw images of a set cut into track-sized blocks over full disks."""
    date, time = fdate(*stamp[:3]), ftime(*stamp[3:])
    return [raw_image(d, date, time) for d in cut(records, [RAW_CAPACITY], TRACK, repeat_last=True)]
