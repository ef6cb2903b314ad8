// Telling what an inserted disk holds: a raw-mode backup disk (volume header
// on track 0) or a file-mode disk with an archive file; opening its stream;
// reading blocks from either.
#include <cstdio>
#include <cstring>

#include "common/archive_name.h"
#include "common/disk_ioctl.h"
#include "common/format.h"
#include "os2/layout.h"
#include "setread/set_reader.h"

namespace setread {

namespace {

int digits_value(const char* d) { return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0'); }

void step(const set_reader& reader, const char* text, unsigned number) {
    if (reader.hooks.trace_step != nullptr) reader.hooks.trace_step(text, number);
}

// A drive that is a directory has no floppy geometry to give: a failed
// parameter request there only means "not raw", while on a floppy drive it
// is a failure of the drive.
bool no_geometry_here(const set_reader& reader, APIRET rc) {
    if (rc == ERROR_INVALID_FUNCTION || rc == ERROR_BAD_COMMAND || rc == ERROR_NOT_SUPPORTED) return true;
    FSALLOCATE info{};
    const ULONG drive = static_cast<ULONG>(reader.settings.drive_letter - 'A' + 1);
    return DosQueryFSInfo(drive, FSIL_ALLOC, &info, sizeof info) == NO_ERROR;
}

int take_found_disk(set_reader& reader, const char* digits, std::uint16_t date, std::uint16_t time,
                    std::uint32_t stream_bytes) {
    std::memcpy(reader.found_digits, digits, 3);
    reader.found_digits[3] = 0;
    reader.found_set = set_stamp_value(date, time);
    reader.disk_stream_bytes = stream_bytes;
    reader.found_disk = digits_value(reader.found_digits);
    reader.hooks.disk_found(reader.hooks.context, reader.found_digits, date, time);
    return reader.found_disk;
}

// Unlocks (numbers `unlock` and `unlock` + 1) and closes (`close` and
// `close` + 1) the drive or archive file in use.
// The trace numbers before and after each call are given by the caller: the
// steps keep the numbers they have always shown.
struct close_traces {
    unsigned unlock_before = 0, unlock_after = 0;  // 0: no unlock
    unsigned close_before, close_after;
};

void close_drive(set_reader& reader, const close_traces& at) {
    const HFILE handle = reader.drive_handle;
    if (at.unlock_before != 0) {
        trace(reader, at.unlock_before);
        disk_command(handle, DSK_UNLOCKDRIVE);
        trace(reader, at.unlock_after);
    }
    trace(reader, at.close_before);
    DosClose(handle);
    trace(reader, at.close_after);
    step(reader, "Close", handle);
    reader.drive_handle = 0;
}

// Undoes what the raw test did to an open drive and closes it.
void leave_raw_test(set_reader& reader) {
    if (reader.drive_handle == 0) return;
    const HFILE handle = reader.drive_handle;
    trace(reader, 361);
    reset_medium_bpb(handle);
    trace(reader, 362);
    if (reader.settings.raw != raw_test::only) {
        trace(reader, 364);
        disk_command(handle, DSK_REDETERMINEMEDIA);
        trace(reader, 365);
    }
    close_drive(reader, {.unlock_before = 367, .unlock_after = 368, .close_before = 369, .close_after = 370});
}

int fatal(set_reader& reader, const char* text, APIRET rc) {
    reader.hooks.fatal(reader.hooks.context, text, rc);
    return -1;
}

// Reads logical track `track` into the block buffer: the bytes the track
// holds, 0 when the read fails or the track does not exist.
std::uint32_t read_track(set_reader& reader, std::uint32_t track) {
    if (track > reader.total_tracks) return 0;
    BYTE layout[TRACK_LAYOUT_SIZE];
    whole_track_layout(layout, logical_track_place(track, reader.heads, reader.total_tracks),
                       reader.sectors_per_track, reader.bytes_per_sector);
    trace(reader, 481);
    const APIRET rc = track_request(reader.drive_handle, DSK_READTRACK, layout, reader.block, READ_BUFFER_SIZE);
    trace(reader, 488);
    if (rc != NO_ERROR) return 0;
    if (track == reader.total_tracks && track != 0) {
        // The last logical track is track 0 without its header sector.
        std::memmove(reader.block, reader.block + reader.bytes_per_sector,
                     reader.block_size - reader.bytes_per_sector);
        return reader.block_size - reader.bytes_per_sector;
    }
    return reader.block_size;
}

// The raw test: the disk number, 0 when the disk was refused with a note, -1
// after a fatal error, -2 when the disk is not raw (the drive may still be
// open: leave_raw_test closes it).
constexpr int NOT_RAW = -2;

int recognise_raw_disk(set_reader& reader) {
    char drive_name[3] = {reader.settings.drive_letter, ':', 0};
    HFILE handle = 0;
    ULONG action = 0;
    trace(reader, 321);
    APIRET rc = DosOpen(drive_name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE |
                            OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL,
                        nullptr);
    trace(reader, 324);
    if (rc != NO_ERROR) return NOT_RAW;
    reader.drive_handle = handle;
    step(reader, "Open all", handle);
    reader.raw_mode = true;

    trace(reader, 331);
    const APIRET locked = disk_command(handle, DSK_LOCKDRIVE);
    trace(reader, 333);
    if (locked != NO_ERROR) return NOT_RAW;

    BYTE bpb[BPB_SIZE] = {};
    trace(reader, 335);
    rc = get_recommended_bpb(handle, bpb);
    trace(reader, 337);
    if (rc != NO_ERROR) return no_geometry_here(reader, rc) ? NOT_RAW : fatal(reader, "Can't read BPB", rc);
    reader.bytes_per_sector = get_u16(bpb + BPB_BYTES_PER_SECTOR);
    reader.sectors_per_track = get_u16(bpb + BPB_SECTORS_PER_TRACK);
    reader.heads = get_u16(bpb + BPB_HEADS);
    reader.cylinders = get_u16(bpb + BPB_CYLINDERS);
    reader.total_tracks = static_cast<std::uint32_t>(reader.cylinders) * reader.heads;
    const std::uint32_t track_size =
        static_cast<std::uint32_t>(reader.bytes_per_sector) * reader.sectors_per_track;
    // A track must hold one whole block and fit the layout's sector table.
    if (track_size > READ_BUFFER_SIZE || track_size == 0 || reader.sectors_per_track > MAX_LAYOUT_SECTORS ||
        reader.total_tracks == 0)
        return NOT_RAW;
    reader.block_size = track_size;

    trace(reader, 341);
    rc = set_medium_bpb(handle, bpb);
    trace(reader, 343);
    if (rc != NO_ERROR) return fatal(reader, "Can't set BPB", rc);
    reader.track_index = 1;

    trace(reader, 345);
    if (read_track(reader, 0) == 0) return NOT_RAW;
    const std::uint8_t* header = reader.block;
    if (!volume_names_archive(header, reader.settings.archive_base)) return NOT_RAW;
    if (volume::marker(header) == OLD_VOLUME_MARKER && reader.settings.note_old_version_disks) {
        reader.hooks.disk_note(reader.hooks.context, "Zarnsav 1.4 disk");
        return 0;  // the drive stays open and locked until the next release
    }
    if (volume::marker(header) != VOLUME_MARKER) return NOT_RAW;
    return take_found_disk(reader, volume::name(header) + ARCHIVE_BASE_CHARS + 1, volume::stamp_date(header),
                           volume::stamp_time(header), volume::stream_bytes(header));
}

int recognise_file_disk(set_reader& reader) {
    reader.raw_mode = false;
    reader.block_size = READ_BUFFER_SIZE;
    HDIR dir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    trace(reader, 381);
    APIRET rc = DosFindFirst(reader.search_pattern, &dir, FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED, &found,
                             sizeof found, &count, FIL_STANDARD);
    bool have = false;
    while (rc == NO_ERROR && count > 0) {
        if ((found.attrFile & FILE_DIRECTORY) == 0 &&
            is_archive_file_name(found.achName, reader.settings.archive_base)) {
            have = true;
            break;
        }
        count = 1;
        rc = DosFindNext(dir, &found, sizeof found, &count);
    }
    if (dir != HDIR_CREATE) DosFindClose(dir);
    trace(reader, 388);
    if (!have) {
        reader.hooks.disk_note(reader.hooks.context, "Not an ZARNSAV disk");
        return 0;
    }
    const char* digits = found.achName + std::strlen(found.achName) - 3;
    return take_found_disk(reader, digits, found.fdateLastWrite, found.ftimeLastWrite, found.cbFile);
}

}  // namespace

void trace(const set_reader& reader, unsigned number) {
    if (reader.hooks.trace_point != nullptr) reader.hooks.trace_point(number);
}

int recognise_disk(set_reader& reader) {
    release_disk(reader);
    if (reader.hooks.clear_disk_row != nullptr) reader.hooks.clear_disk_row(reader.hooks.context);
    if (reader.settings.raw != raw_test::never) {
        const int raw = recognise_raw_disk(reader);
        if (raw != NOT_RAW) return raw;  // a raw disk, or refused with a note, or fatal
    }
    leave_raw_test(reader);
    reader.raw_mode = false;
    if (reader.settings.raw == raw_test::only) {
        reader.hooks.disk_note(reader.hooks.context, "Not an ZARNSAV disk");
        return 0;
    }
    return recognise_file_disk(reader);
}

APIRET open_disk_stream(set_reader& reader) {
    if (reader.raw_mode) {
        reader.track_index = 1;
        return NO_ERROR;
    }
    HFILE handle = 0;
    ULONG action = 0;
    trace(reader, 401);
    const APIRET rc = DosOpen(reader.archive_name, &handle, &action, 0, FILE_NORMAL,
                              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_SEQUENTIAL |
                                  OPEN_FLAGS_FAIL_ON_ERROR,
                              nullptr);
    trace(reader, 404);
    if (rc != NO_ERROR) return rc;
    reader.drive_handle = handle;
    step(reader, "Open file", handle);
    return NO_ERROR;
}

std::uint32_t read_medium(set_reader& reader, std::uint32_t n, bool& ok) {
    if (reader.raw_mode) {
        // A track read gives the whole track; the block must fill n of it.
        const std::uint32_t track_bytes = read_track(reader, reader.track_index);
        ok = track_bytes >= n;
        return track_bytes < n ? track_bytes : n;
    }
    ULONG got = 0;
    trace(reader, 521);
    const APIRET rc = DosRead(reader.drive_handle, reader.block, n, &got);
    trace(reader, 524);
    ok = rc == NO_ERROR && got == n;
    return got;
}

void reposition(set_reader& reader) {
    if (reader.raw_mode) return;  // the same logical track is read again
    LONGLONG at = 0;
    trace(reader, 531);
    DosSetFilePtrL(reader.drive_handle, reader.bytes_read_on_disk, FILE_BEGIN, &at);
    trace(reader, 533);
}

void release_disk(set_reader& reader) {
    if (reader.drive_handle == 0) return;
    if (reader.raw_mode)
        close_drive(reader, {.unlock_before = 301, .unlock_after = 303, .close_before = 305, .close_after = 307});
    else
        close_drive(reader, {.close_before = 305, .close_after = 307});
}

}  // namespace setread
