"""A small reader of the backup archive stream and catalog, for the end-to-end
tests: data blocks, stream records, entries, packed and compressed contents,
extended attribute lists, catalog lines. Every check raises AssertionError
with a message that says what is wrong and where."""

import os
import struct

BLOCK_SIZE = 32768
MAX_PAYLOAD = 8186
MIN_TAIL_BLOCK = 512
RECORD_MARKER = 0xA7
ENTRY_START = 0x8000

REC_END, REC_APPENDED, REC_PASSWORD = 0x00, 0x01, 0x02
REC_DIR, REC_EMPTY_FILE, REC_DIR_EA = ord("2"), ord("3"), ord("4")
REC_STORED, REC_PACKED = ord("d"), ord("n")
REC_COMPRESSED, REC_PACKED_COMPRESSED = ord("x"), ord("y")
ENTRY_TYPES = (REC_DIR, REC_EMPTY_FILE, REC_DIR_EA, REC_STORED, REC_PACKED,
               REC_COMPRESSED, REC_PACKED_COMPRESSED)


def _crc_table():
    table = []
    for k in range(256):
        c = k
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _crc_table()


def crc16(data, crc=0):
    """CRC-16/ARC, as the suite computes every CRC (started from 0)."""
    table = _CRC_TABLE
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc


assert crc16(b"123456789") == 0xBB3D


def rle_unpack(data):
    """The packed form back to bytes: 0x90 is always followed by a count."""
    out = bytearray()
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        i += 1
        if c != 0x90:
            out.append(c)
            continue
        assert i < n, "packed content ends after 0x90"
        count = data[i]
        i += 1
        if count == 0:
            out.append(0x90)
        elif count == 1:
            assert i < n, "packed content ends inside a 0x90 run"
            out += bytes([0x90]) * (data[i] + 1)
            i += 1
        else:
            assert out, "repeat count without a byte before it"
            out += bytes([out[-1]]) * count
    return bytes(out)


def lzw_decode(data):
    """The compressed form back to bytes (a new dictionary per record)."""
    assert data and data[0] == 0, "compressed content does not start a new dictionary"
    bits = data[1:]
    total_bits = len(bits) * 8
    pos = 0
    width = 9
    max_code = 511
    codes_read = 0
    table = [bytes([i]) for i in range(256)]
    out = bytearray()
    prev = None
    while total_bits - pos >= width:
        code = 0
        for k in range(width):
            bit_index = pos + k
            if bits[bit_index >> 3] >> (bit_index & 7) & 1:
                code |= 1 << k
        pos += width
        codes_read += 1
        if code < len(table):
            entry = table[code]
        else:
            assert prev is not None and code == len(table), "bad LZW code %d" % code
            entry = table[prev] + table[prev][:1]
        out += entry
        if prev is not None and len(table) < 65536:
            table.append(table[prev] + entry[:1])
        prev = code
        # The coder widens after the code written while its next free code
        # (256 + codes written - 1) passed max_code, starting a new byte.
        if 256 + codes_read - 1 > max_code:
            pos = (pos + 7) // 8 * 8
            width += 1
            max_code = 65536 if width == 16 else (1 << width) - 1
    return bytes(out)


def parse_ea_list(part):
    """An FEA2LIST as {name: (flags, value)}."""
    (total,) = struct.unpack_from("<I", part)
    assert total == len(part), "EA list length %d, part %d bytes" % (total, len(part))
    eas = {}
    at = 4
    while total > 4:
        nxt, flags, name_len, value_len = struct.unpack_from("<IBBH", part, at)
        name = part[at + 8:at + 8 + name_len].decode("cp437")
        assert part[at + 8 + name_len] == 0, "EA name not zero-terminated"
        value = part[at + 9 + name_len:at + 9 + name_len + value_len]
        eas[name] = (flags, bytes(value))
        if nxt == 0:
            break
        at += nxt
    return eas


class Block:
    def __init__(self, disk, offset, stream_start, raw):
        self.disk = disk
        self.offset = offset
        self.stream_start = stream_start
        self.crc, self.length, word = struct.unpack_from("<HHH", raw)
        self.first_record = word & 0x7FFF
        self.last = bool(word & 0x8000)
        self.size = len(raw)


class Record:
    def __init__(self, stream, at, disk):
        self.at = at
        self.disk = disk
        self.crc, word, self.marker, self.type = struct.unpack_from("<HHBB", stream, at)
        self.length = word & 0x7FFF
        self.entry_start = bool(word & ENTRY_START)
        self.payload = bytes(stream[at + 6:at + 6 + self.length])


class Entry:
    """One file or directory: header fields, name, EA part and data."""

    def __init__(self, header):
        self.header = header
        p = header.payload
        (self.size, self.date, self.time, self.prev_data_crc, self.name_length,
         self.prev_ea_crc, self.marker) = struct.unpack_from("<IHHHHHH", p)
        self.name = p[16:16 + self.name_length - 1].decode("cp437")
        self.type = header.type
        self.disk = header.disk
        self.content = bytearray()
        self.ea_part = b""
        self.data = b""
        self.record_types = []


def content_of(record):
    """A record's content (after the head part), decoded."""
    head = 0
    if record.entry_start:
        head = 16 + struct.unpack_from("<H", record.payload, 10)[0]
    body = record.payload[head:]
    if record.type == REC_PACKED:
        return rle_unpack(body)
    if record.type == REC_COMPRESSED:
        return lzw_decode(body)
    if record.type == REC_PACKED_COMPRESSED:
        return rle_unpack(lzw_decode(body))
    return body


class BackupSet:
    """Reads the archive files of a set, checks every block and record, and
    takes the stream apart into entries."""

    def __init__(self, archive_files):
        self.files = archive_files
        self.blocks = []
        self.stream = bytearray()
        self.disk_starts = []  # stream offset where each disk begins
        self._read_blocks()
        self.records = []
        self._read_records()
        self.entries = []
        self.passwords = []  # (disk, payload, index of the entry that follows)
        self.end = None
        self._read_entries()

    def _read_blocks(self):
        for disk, path in enumerate(self.files, start=1):
            with open(path, "rb") as f:
                data = f.read()
            assert data, "%s is empty" % path
            self.disk_starts.append(len(self.stream))
            off = 0
            disk_blocks = []
            while off < len(data):
                raw = data[off:off + BLOCK_SIZE]
                b = Block(disk, off, len(self.stream), raw)
                where = "%s block at %d" % (os.path.basename(path), off)
                assert b.length + 6 == b.size, "%s: data_length %d, %d bytes" % (where, b.length, b.size)
                assert b.first_record < b.size, "%s: first_record %d" % (where, b.first_record)
                assert crc16(raw[6:]) == b.crc, "%s: block CRC" % where
                disk_blocks.append(b)
                self.stream += raw[6:]
                off += len(raw)
            self.blocks += disk_blocks
            last_disk = disk == len(self.files)
            if not last_disk:
                assert disk_blocks[-1].size >= MIN_TAIL_BLOCK, "tail block below 512 bytes"
        for b in self.blocks[:-1]:
            assert not b.last, "LAST_BLOCK before the end, disk %d offset %d" % (b.disk, b.offset)
        assert self.blocks[-1].last, "the last block has no LAST_BLOCK"

    def disk_of(self, at):
        disk = 1
        for i, start in enumerate(self.disk_starts):
            if at >= start:
                disk = i + 1
        return disk

    def _read_records(self):
        at = 0
        starts = []
        while at < len(self.stream):
            assert at + 6 <= len(self.stream), "stream ends inside a record header at %d" % at
            r = Record(self.stream, at, self.disk_of(at))
            assert r.marker == RECORD_MARKER, "record marker 0x%02x at %d" % (r.marker, at)
            assert r.length <= MAX_PAYLOAD, "payload length %d at %d" % (r.length, at)
            assert at + 6 + r.length <= len(self.stream), "stream ends inside a record at %d" % at
            assert r.type in ENTRY_TYPES + (REC_END, REC_PASSWORD), "record type 0x%02x" % r.type
            if r.type >= REC_DIR:
                assert crc16(r.payload) == r.crc, "record CRC at %d" % at
            self.records.append(r)
            starts.append(at)
            at += 6 + r.length
            if r.type == REC_END:
                break
        assert at == len(self.stream), "bytes after the end record"
        # Each block's first_record names the first record beginning in it.
        for b in self.blocks:
            inside = [s for s in starts if b.stream_start <= s < b.stream_start + b.length]
            expected = inside[0] - b.stream_start + 6 if inside else 0
            assert b.first_record == expected, "first_record %d, expected %d (disk %d offset %d)" % (
                b.first_record, expected, b.disk, b.offset)

    def _read_entries(self):
        current = None
        for r in self.records:
            if r.type == REC_PASSWORD:
                assert r.entry_start
                self.passwords.append((r.disk, r.payload, len(self.entries)))
                continue
            if r.type == REC_END:
                assert r.entry_start and r.length == 2
                self.end = r
                break
            if r.entry_start:
                current = Entry(r)
                assert current.marker == 0x00A7, "entry marker of %s" % current.name
                self.entries.append(current)
            else:
                assert current is not None, "continuation record before any entry"
            current.record_types.append(r.type)
            current.content += content_of(r)
        for e in self.entries:
            if e.type == REC_DIR:
                assert not e.content, "a '2' entry with content: %s" % e.name
                continue
            (ea_length,) = struct.unpack_from("<I", e.content)
            e.ea_part = bytes(e.content[:ea_length])
            e.data = bytes(e.content[ea_length:])
        # The running CRCs travel in the next header and in the end record.
        data_crc = ea_crc = 0
        for e in self.entries:
            assert e.prev_data_crc == data_crc, "prev_data_crc of %s" % e.name
            assert e.prev_ea_crc == ea_crc, "prev_ea_crc of %s" % e.name
            data_crc = crc16(e.data)
            ea_crc = crc16(e.ea_part)
        assert self.end is not None, "no end record"
        assert self.end.crc == data_crc, "end record data CRC"
        assert struct.unpack("<H", self.end.payload)[0] == ea_crc, "end record EA CRC"

    def entry(self, name):
        for e in self.entries:
            if e.name.upper() == name.upper():
                return e
        raise KeyError(name)

    def names(self):
        return [e.name for e in self.entries]


def read_catalog(path):
    """The catalog file as a list of lines (dicts)."""
    with open(path, "rb") as f:
        data = f.read()
    lines = []
    at = 0
    while at < len(data):
        disk = data[at:at + 3].decode("ascii")
        typ = data[at + 3]
        date, time, size, offset = struct.unpack_from("<HHII", data, at + 4)
        end = data.index(b"\r", at + 16)
        assert data[end + 1:end + 2] == b"\n", "catalog line not ended by CR LF"
        name = data[at + 16:end].decode("cp437")
        lines.append(dict(disk=disk, type=typ, date=date, time=time, size=size,
                          offset=offset, name=name, set_line=(disk == "000" and typ == 0)))
        at = end + 2
    return lines


def fdate_ftime(epoch_seconds):
    """A host modification time as the packed date and time (UTC)."""
    import time as _time
    t = _time.gmtime(epoch_seconds)
    date = ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday
    ftime = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)
    return date, ftime
