// The file-mode backend: the stream of a disk is the archive file
// ZARNPACK.nnn, written in sequence and read back with /V.
#include <cstdio>
#include <cstring>

#include "medium/backend_parts.h"

namespace medium {

namespace {

APIRET place(medium& m, std::uint32_t at) {
    LONGLONG position = -1;
    const APIRET rc = DosSetFilePtrL(m.handle, at, FILE_BEGIN, &position);
    if (rc != NO_ERROR) return rc;
    if (position != static_cast<LONGLONG>(at)) return ERROR_GEN_FAILURE;
    m.position = at;
    return NO_ERROR;
}

// Blocks are written in sequence: the file pointer is moved only when a
// block goes elsewhere (after /A placed the output, never in between).
APIRET file_write(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    trace(m, 501);
    ULONG written = 0;
    APIRET rc = at == m.position ? NO_ERROR : place(m, at);
    if (rc == NO_ERROR) rc = DosWrite(m.handle, block, length, &written);
    if (rc == NO_ERROR) m.position += written;
    if (rc == NO_ERROR && written != length) rc = ERROR_GEN_FAILURE;
    if (rc != NO_ERROR) note(m, "Disk write error");
    return rc;
}

APIRET file_read_back(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    trace(m, 510);
    APIRET rc = place(m, at);
    trace(m, 512);
    ULONG read = 0;
    if (rc == NO_ERROR) rc = DosRead(m.handle, m.scratch, length, &read);
    if (rc == NO_ERROR) m.position += read;
    if (rc == NO_ERROR && (read != length || std::memcmp(m.scratch, block, length) != 0)) rc = ERROR_GEN_FAILURE;
    if (rc != NO_ERROR) note(m, "Disk verify error");
    return rc;
}

// A block is read where it lies: the file pointer moves only when the
// block is not the next one (a Retry, /A's last block).
APIRET file_read(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at, std::uint32_t& got) {
    const step_numbers& steps = steps_of(m);
    got = 0;
    if (at != m.position) {
        trace(m, steps.seek_before);
        const APIRET rc = place(m, at);
        trace(m, steps.seek_after);
        if (rc != NO_ERROR) return rc;
    }
    ULONG count = 0;
    trace(m, steps.read_before);
    const APIRET rc = DosRead(m.handle, buffer, length, &count);
    trace(m, steps.read_after);
    if (rc != NO_ERROR) return rc;
    got = count;
    m.position += count;
    return count == length ? NO_ERROR : ERROR_GEN_FAILURE;
}

APIRET file_seek(medium& m, std::uint32_t at) {
    const step_numbers& steps = steps_of(m);
    trace(m, steps.seek_before);
    const APIRET rc = place(m, at);
    trace(m, steps.seek_after);
    return rc;
}

void file_truncate(medium& m, std::uint32_t stream_bytes) {
    trace(m, 546);
    DosSetFileSizeL(m.handle, static_cast<LONGLONG>(stream_bytes));
}

// All the blocks reach the disk before it is given up; the file keeps the
// set stamp, which is how readers know the set.
void file_close(medium& m, std::uint32_t) {
    if (!m.started || m.handle == 0) return;
    trace(m, 556);
    DosResetBuffer(m.handle);
    FILESTATUS3 info{};
    if (DosQueryFileInfo(m.handle, FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
        info.fdateLastWrite = m.volume.stamp.date;
        info.ftimeLastWrite = m.volume.stamp.time;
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
    HFILE handle = 0;
    ULONG action = 0;
    const APIRET rc = DosOpen(name, &handle, &action, size, FILE_NORMAL, open_flags, mode, nullptr);
    if (rc == NO_ERROR) {
        m.handle = handle;
        m.position = 0;
    }
    return rc;
}

// With /V every block is written through and read back from the medium,
// never from a cache. Without it the blocks may stay in the host's cache
// until the disk is closed, which flushes them all at once: one sync per
// disk instead of one per block, and the disk is complete before the user
// is asked to change it.
ULONG write_through(const medium& m) { return m.verify ? OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_NO_CACHE : 0; }

// A file-mode disk is opened by a probe: a file made and deleted on it
// shows that it is there and writable.
APIRET file_open(medium& m, bool, std::int32_t& room) {
    m.ops = &file_backend;
    return probe_free_space(m, room);
}

APIRET file_room(medium& m, std::int32_t& room) { return probe_free_space(m, room); }

// The search stays open: drop_found goes on with it.
void file_recognise(medium& m, disk_found& found, bool) {
    found = disk_found{};
    trace(m, steps_of(m).search_start);
    if (find_archive_file(m.search)) take_archive_file(m.search, found);
}

void file_end_recognition(medium& m) {
    trace(m, steps_of(m).search_end);
    end_archive_search(m.search);
}

void delete_found_file(const medium& m) {
    trace(m, 696);
    char path[CCHMAXPATHCOMP + 3];
    std::snprintf(path, sizeof path, "%c:%s", m.drive_letter, m.search.name);
    DosDelete(path);
}

// Every archive file of the base name goes, the one found first.
void file_drop_found(medium& m) {
    trace(m, 728);
    do delete_found_file(m);
    while (find_archive_file(m.search));
}

APIRET create_archive_file(medium& m, const char* name, std::uint32_t initial_size) {
    const APIRET rc = open_file(m, name, initial_size, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                                    OPEN_FLAGS_FAIL_ON_ERROR | write_through(m));
    if (rc == NO_ERROR) m.started = true;
    return rc;
}

// The set stamp is the first archive file's own date and time, as the
// drive gave it when the file was made.
void take_file_stamp(const medium& m, set_stamp& stamp) {
    FILESTATUS3 info{};
    const APIRET rc = DosQueryFileInfo(m.handle, FIL_STANDARD, &info, sizeof info);
    stamp = {.date = info.fdateLastWrite, .time = info.ftimeLastWrite};
    step(m, "DosQueryFileInfo", rc);
    step(m, "secs", (stamp.time & 0x1F) * 2u);
    step(m, "mins", (stamp.time >> 5) & 0x3F);
    step(m, "hours", stamp.time >> 11);
    step(m, "day", stamp.date & 0x1F);
    step(m, "month", (stamp.date >> 5) & 0x0F);
    step(m, "year", stamp.date >> 9);
}

APIRET file_start(medium& m, const char* archive_name, bool first_disk, std::int32_t room, set_stamp& stamp) {
    trace(m, 618);
    const APIRET rc = create_archive_file(m, archive_name, initial_archive_size(room));
    if (rc != NO_ERROR) {
        char text[96];
        note_with_code(text, sizeof text, "Error opening archive file", static_cast<std::int32_t>(rc));
        note(m, text);
        return rc;
    }
    if (first_disk) take_file_stamp(m, stamp);
    m.volume.stamp = stamp;
    set_volume_name(m.volume, archive_name + 2);
    trace(m, 660);
    return NO_ERROR;
}

std::int32_t file_append_room(medium& m, std::uint32_t, std::uint32_t last_block) {
    std::int32_t probed = 0;
    if (probe_free_space(m, probed) != NO_ERROR || probed < 0) probed = 0;
    // The last block is written again in its place. A drive with 2 GB free
    // or more is clamped like its free space, never wrapped to a negative
    // room.
    const std::int64_t room = static_cast<std::int64_t>(probed) + last_block;
    return room > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(room);
}

APIRET file_open_stream(medium& m, const char* archive_name) {
    const bool reading = m.use == disk_use::read;
    trace(m, steps_of(m).stream_before);
    const APIRET rc = open_archive_file(m, archive_name, reading ? file_access::read : file_access::append);
    trace(m, steps_of(m).stream_after);
    if (rc == NO_ERROR && reading) step(m, "Open file", m.handle);
    return rc;
}

}  // namespace

const backend file_backend = {
    .write = file_write,
    .read_back = file_read_back,
    .read = file_read,
    .seek = file_seek,
    .truncate = file_truncate,
    .close = file_close,
    .release = file_release,
    .open = file_open,
    .room = file_room,
    .recognise = file_recognise,
    .end_recognition = file_end_recognition,
    .drop_found = file_drop_found,
    .may_clear = may_clear_files,
    .clear = clear_files,
    .start = file_start,
    .append_room = file_append_room,
    .open_stream = file_open_stream,
    .takes_format_program = true,
    .full_disk_may_be_last = true,
    .leave_trace = 0,
    .written_trace = 540,
    .active_trace = 717,
    .old_trace = 739,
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

}  // namespace medium
