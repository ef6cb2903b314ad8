"""Raw backup disks (zarnsav /R) on 1.44 MB image files, for the end-to-end
tests: the volume header, the blocks by logical track, and the stream of a
set of images checked with backup_stream, and a driver that answers every
disk prompt of a program in a terminal."""

import os
import re
import struct
import time

import backup_stream as bs

SECTOR = 512
SECTORS = 18
TRACK = SECTOR * SECTORS      # 9216: the block size of a raw 1.44 MB disk
TRACKS = 160                  # heads x cylinders
CAPACITY = (2880 - 1) * SECTOR  # 1474048 stream bytes on a full disk
IMAGE_SIZE = 1474560
DISK_ROW = 2  # the status screen's disk row, notes and disk lines
PROMPT = re.compile(r"Insert (?:last backup disk|disk (\d\d\d)) in drive A: and press Return")


def header(path):
    with open(path, "rb") as f:
        h = f.read(SECTOR)
    marker, date, time_, = struct.unpack_from("<HHH", h)
    name = h[6:19].split(b"\0")[0].decode("ascii")
    count, block_size = struct.unpack_from("<IH", h, 20)
    return dict(marker=marker, date=date, time=time_, name=name, count=count,
                block_size=block_size, name_field=h[6:19], rest=h[26:])


def blocks(path):
    """The data blocks of a raw disk, by logical track: (track, bytes)."""
    h = header(path)
    with open(path, "rb") as f:
        image = f.read()
    out = []
    left = h["count"]
    track = 1
    while left > 0:
        if track == TRACKS:
            start, room = SECTOR, TRACK - SECTOR   # the rest of track 0
        else:
            start, room = track * TRACK, TRACK
        size = min(room, left)
        out.append((track, image[start:start + size]))
        left -= size
        track += 1
    return out


def stream_files(ws, images, name):
    """Each image's blocks written back to back into a file, as a file-mode
    archive file would hold them, for backup_stream.BackupSet."""
    files = []
    for i, path in enumerate(images, start=1):
        p = ws.path("%s.%03d" % (name, i))
        with open(p, "wb") as f:
            for _, data in blocks(path):
                f.write(data)
        files.append(p)
    return files


def backup_set(ws, images, name="raw"):
    """The images' stream read and checked as a set (blocks of one track)."""
    files = stream_files(ws, images, name)
    saved = bs.BLOCK_SIZE
    bs.BLOCK_SIZE = TRACK
    try:
        return bs.BackupSet(files)
    finally:
        bs.BLOCK_SIZE = saved


def read_tree(root):
    """Every file below root as {relative path in lower case: bytes}."""
    out = {}
    for base, _, files in os.walk(root):
        for f in files:
            p = os.path.join(base, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root).lower()] = fh.read()
    return out


def by_number(images):
    """An answer that inserts the image of the disk number asked for."""
    def answer(number, text, index):
        return images[int(number) - 1]
    return answer


def list_set(ws, media):
    """zarnlist over the whole set, disk n of media inserted when asked for,
    in a fresh folder: its exit code, its terminal and the catalog it wrote."""
    ws.eject("A")
    cwd = ws.mkdir("list-cwd")
    t = ws.terminal(["zarnlist"], cwd=cwd)
    code, _ = drive(t, ws, by_number(media), console=True)
    return code, t, bs.read_catalog(os.path.join(cwd, "ZARNSAV.DIR"))


def drive(t, ws, answer, timeout=120, console=False):
    """Runs a program in terminal t to its end, answering each disk prompt:
    answer(number or None for the last-disk prompt, screen text, index)
    returns the medium to insert (or None to leave the drive as it is) and
    optionally a key (default Enter). Returns (exit code, prompts seen as
    (number, screen text)). console: a program that prints lines (the
    lister), whose prompt is the last line it printed."""
    seen = []
    deadline = time.time() + timeout
    while True:
        code = t.exit_code()
        if code is not None:
            return code, seen
        assert time.time() < deadline, "run did not end:\n" + t.text()
        lines = t.screen()
        text = "\n".join(lines)
        m = None
        if console:
            filled = [line for line in lines if line.strip()]
            if filled:
                row = filled[-1]
                m = PROMPT.search(row)
                row = (len(filled), row)
        else:
            for row in lines:
                m = PROMPT.search(row)
                if m:
                    break
            row = (row, lines[DISK_ROW] if len(lines) > DISK_ROW else "")
        if m:
            seen.append((m.group(1), text))
            result = answer(m.group(1), text, len(seen) - 1)
            medium, key = (result if isinstance(result, tuple) else (result, "Enter"))
            if medium is not None:
                ws.insert("A", medium)
            t.send(key)
            _wait_gone(t, row, console)
        time.sleep(0.05)


def _wait_gone(t, row, console):
    deadline = time.time() + 30
    while time.time() < deadline:
        if t.exit_code() is not None:
            return
        lines = t.screen()
        if console:
            filled = [line for line in lines if line.strip()]
            if not filled or (len(filled), filled[-1]) != row:
                return
        elif not any(row[0] == line for line in lines):
            return
        elif len(lines) > DISK_ROW and lines[DISK_ROW] != row[1]:
            # A new note under the same prompt: the prompt was cleared
            # before the disk row changes, so this is the next prompt.
            return
        time.sleep(0.03)
