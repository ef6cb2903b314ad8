// The file-mode backend: the stream of a disk is the archive file
// ZARNPACK.nnn, written in sequence and read back with /V.
#include <cstring>

#include "medium/medium.h"

namespace medium {

namespace {

const step_numbers NO_STEPS;

const step_numbers& steps_of(const medium& m) { return m.steps != nullptr ? *m.steps : NO_STEPS; }

bool file_write(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t) {
    trace(m, 501);
    ULONG written = 0;
    const APIRET rc = DosWrite(m.handle, block, length, &written);
    if (rc != NO_ERROR || written != length) {
        note(m, "Disk write error");
        return false;
    }
    return true;
}

bool file_read_back(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    trace(m, 510);
    LONGLONG position = -1;
    APIRET rc = DosSetFilePtrL(m.handle, at, FILE_BEGIN, &position);
    trace(m, 512);
    ULONG read = 0;
    bool same = rc == NO_ERROR && position == static_cast<LONGLONG>(at);
    if (same) {
        rc = DosRead(m.handle, m.scratch, length, &read);
        same = rc == NO_ERROR && read == length && std::memcmp(m.scratch, block, length) == 0;
    }
    if (!same) note(m, "Disk verify error");
    return same;
}

std::uint32_t file_read(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t, bool& ok) {
    const step_numbers& steps = steps_of(m);
    ULONG got = 0;
    trace(m, steps.read_before);
    const APIRET rc = DosRead(m.handle, buffer, length, &got);
    trace(m, steps.read_after);
    ok = rc == NO_ERROR && got == length;
    return got;
}

bool file_seek(medium& m, std::uint32_t at) {
    const step_numbers& steps = steps_of(m);
    LONGLONG position = -1;
    trace(m, steps.seek_before);
    const APIRET rc = DosSetFilePtrL(m.handle, at, FILE_BEGIN, &position);
    trace(m, steps.seek_after);
    return rc == NO_ERROR && position == static_cast<LONGLONG>(at);
}

void file_truncate(medium& m, std::uint32_t stream_bytes) {
    trace(m, 546);
    DosSetFileSizeL(m.handle, static_cast<LONGLONG>(stream_bytes));
}

void step(const medium& m, const char* text, unsigned number) {
    if (m.hooks.trace_step != nullptr) m.hooks.trace_step(text, number);
}

// All the blocks reach the disk before it is given up; the file keeps the
// set stamp, which is how readers know the set.
void file_close(medium& m, std::uint32_t) {
    if (!m.started || m.handle == 0) return;
    trace(m, 556);
    DosResetBuffer(m.handle);
    FILESTATUS3 info{};
    if (DosQueryFileInfo(m.handle, FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
        info.fdateLastWrite = m.volume.stamp_date;
        info.ftimeLastWrite = m.volume.stamp_time;
        const APIRET rc = DosSetFileInfo(m.handle, FIL_STANDARD, &info, sizeof info);
        step(m, "DosSetFileInfo", rc);
    }
    DosClose(m.handle);
    m.handle = 0;
    trace(m, 565);
}

void file_release(medium& m) {
    if (m.handle == 0) return;
    const release_steps& at = steps_of(m).file_release;
    const HFILE handle = m.handle;
    trace(m, at.close_before);
    DosClose(handle);
    trace(m, at.close_after);
    if (at.show_close) step(m, "Close", handle);
    m.handle = 0;
}

APIRET open_file(medium& m, const char* name, ULONG size, ULONG open_flags, ULONG mode) {
    m.ops = &file_backend;
    HFILE handle = 0;
    ULONG action = 0;
    const APIRET rc = DosOpen(name, &handle, &action, size, FILE_NORMAL, open_flags, mode, nullptr);
    if (rc == NO_ERROR) m.handle = handle;
    return rc;
}

// With /V every block is written through and read back from the medium,
// never from a cache. Without it the blocks may stay in the host's cache
// until the disk is closed, which flushes them all at once: one sync per
// disk instead of one per block, and the disk is complete before the user
// is asked to change it.
ULONG write_through(const medium& m) { return m.verify ? OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_NO_CACHE : 0; }

}  // namespace

const backend file_backend = {
    .write = file_write,
    .read_back = file_read_back,
    .read = file_read,
    .seek = file_seek,
    .truncate = file_truncate,
    .close = file_close,
    .release = file_release,
    .leave_trace = 0,
    .written_trace = 540,
};

APIRET open_archive_file(medium& m, const char* name, file_access access) {
    // Read, the archive file may not change under the reader: no writer
    // opens it meanwhile (a restore of an entry over it is refused).
    if (access == file_access::read)
        return open_file(m, name, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                         OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL |
                             OPEN_FLAGS_FAIL_ON_ERROR);
    return open_file(m, name, 0, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL |
                         OPEN_FLAGS_FAIL_ON_ERROR | write_through(m));
}

APIRET create_archive_file(medium& m, const char* name, std::uint32_t initial_size) {
    const APIRET rc = open_file(m, name, initial_size, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                                    OPEN_FLAGS_FAIL_ON_ERROR | write_through(m));
    if (rc == NO_ERROR) m.started = true;
    return rc;
}

APIRET archive_file_stamp(const medium& m, FDATE& date, FTIME& time) {
    FILESTATUS3 info{};
    const APIRET rc = DosQueryFileInfo(m.handle, FIL_STANDARD, &info, sizeof info);
    date = info.fdateLastWrite;
    time = info.ftimeLastWrite;
    return rc;
}

APIRET archive_file_size(const medium& m, std::uint32_t& bytes) {
    FILESTATUS3 info{};
    const APIRET rc = DosQueryFileInfo(m.handle, FIL_STANDARD, &info, sizeof info);
    bytes = info.cbFile;
    return rc;
}

}  // namespace medium
