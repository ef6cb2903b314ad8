#!/usr/bin/env python3
"""Writes the stream fuzz target's seeds of stored names that try to leave
their place: ".." with either separator, a drive inside the name, a control
character, a rooted name behind the drive, and names with empty and "."
components that a set made from "C:\\SRC\\" or "C:\\SRC\\." holds. Each seed
is a run of data blocks as fuzz_stream takes them: one in large blocks, one
in blocks of 50 bytes that starts in resync.

    python3 fuzz/seed_escaping_names.py      # writes fuzz/corpus/stream/escaping_names*
"""

import os
import struct

NAMES = [
    "C:\\X/../../UP.TXT", "C:/tmp/ABS.TXT", "C:\\DIR\\../../F", "C:\\..\\..\\ETC\\PASSWD",
    "..\\..\\REL.TXT", "C:..\\DRIVEREL", "C:\\A\\D:X.TXT", "C:\\CTL\\A\nB.TXT", "C:\\\\ROOTED",
    "C:\\SRC\\\\X.C", "C:\\SRC\\.\\Y.C", "C:\\SRC\\", "C:", "\\\\server\\share\\..\\X", "C:\\A..B\\...",
]


def crc16(data, crc=0):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def record(rtype, payload, entry_start=True):
    length = len(payload) | (0x8000 if entry_start else 0)
    return struct.pack("<HHBB", crc16(payload), length, 0xA7, rtype) + payload


def file_entry(name, data):
    raw = name.encode("cp437") + b"\0"
    head = struct.pack("<IHHHHHH", len(data), 0x5271, 0x5200, 0, len(raw), 0, 0xA7)
    return record(ord("d"), head + raw + struct.pack("<I", 4) + data)


def blocks(records, size, first_byte):
    """The stream cut into blocks of size data bytes, each with its
    first_record. fuzz_stream does not test block CRCs; the first byte of
    the input (the first block's CRC field) says whether it starts in resync."""
    stream = b"".join(records)
    starts, at = set(), 0
    for r in records:
        starts.add(at)
        at += len(r)
    out = bytearray()
    for at in range(0, len(stream), size):
        data = stream[at:at + size]
        first = next((6 + i for i in range(len(data)) if at + i in starts), 0)
        last = 0x8000 if at + size >= len(stream) else 0
        out += struct.pack("<HHH", first_byte if at == 0 else 0, len(data), first | last) + data
    return bytes(out)


def main():
    records = [file_entry(name, b"data of %d" % i) for i, name in enumerate(NAMES)]
    records.append(record(0x00, b"\0\0"))
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "stream")
    seeds = {"escaping_names": blocks(records, 4096, 0),
             "escaping_names_small_blocks_resync": blocks(records, 50, 1)}
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
