// The raw-mode backend: the floppy opened as a device and locked while a
// disk is in use, one block a logical track, the volume header on track 0.
// A disk whose tracks cannot be written is formatted track by track while
// it is written ("Formatting while copying").
#include <algorithm>
#include <cstring>

#include "common/disk_ioctl.h"
#include "common/format.h"
#include "medium/backend_parts.h"
#include "os2/byte_fields.h"

namespace medium {

namespace {

void release_drive(medium& m) {
    disk_command(m.handle, DSK_UNLOCKDRIVE);
    DosClose(m.handle);
    m.handle = 0;
}

void build_header(medium& m, std::uint32_t stream_bytes) {
    trace(m, 169);
    m.volume.stream_bytes = stream_bytes;
    build_volume_header(m.scratch, m.geometry.bytes_per_sector, m.volume);
    m.format_state = -1;
}

// "Invalid bpb" (fatal) when the geometry does not fit a track layout that
// can be formatted.
APIRET check_track_table(const medium& m) {
    return fits_format_layout(m.geometry) ? NO_ERROR : fatal(m, "Invalid bpb", 0);
}

// Writes logical track n (track 0 from the scratch buffer: the header
// sector, or all of it while formatting); a failure is noted on the disk
// row.
APIRET write_track(medium& m, std::uint32_t n, const std::uint8_t* block) {
    const drive_geometry& g = m.geometry;
    trace(m, 367);
    if (const APIRET rc = check_track_table(m); rc != NO_ERROR) return rc;
    std::uint8_t layout[TRACK_LAYOUT_SIZE];
    build_track_layout(g, n, layout);
    BYTE* data = const_cast<BYTE*>(block);  // the track call only reads it

    // Track T is the rest of track 0, formatted (when needed) with the disk's start.
    bool write_only = n == g.total_tracks && n != 0;
    if (n == 0) {
        data = m.scratch;
        if (m.format_state == -1) {
            put_u16(layout + 7, 1);  // the header sector alone
            write_only = true;
        }
    }
    if (!write_only && m.format_state == 0) {
        trace(m, 402);
        const APIRET rc = track_request(m.handle, DSK_WRITETRACK, layout, data, FILE_BLOCK_SIZE);
        if (rc == NO_ERROR) return NO_ERROR;
        // Formatting cannot help a protected disk: say what it is.
        if (rc == ERROR_WRITE_PROTECT) {
            note(m, "Disk is write protected");
            return rc;
        }
        trace(m, 409);
        note(m, "Formatting while copying");
        m.format_state = 1;
    }
    if (!write_only && m.format_state == 1) {
        const int code = sector_size_code(g.bytes_per_sector);
        if (code < 0) return fatal(m, "Invalid Bytes Per Sector", 0);
        put_format_entries(g, layout, code);
        trace(m, 430);
        BYTE result = 0;
        const APIRET rc = track_request(m.handle, DSK_FORMATVERIFY, layout, &result, 1);
        if (rc != NO_ERROR || result != 0) {
            note(m, rc == ERROR_WRITE_PROTECT ? "Disk is write protected" : "Cannot format track");
            return rc != NO_ERROR ? rc : ERROR_GEN_FAILURE;
        }
        trace(m, 441);
        build_track_layout(g, n, layout);
    }
    trace(m, 448);
    const APIRET rc = track_request(m.handle, DSK_WRITETRACK, layout, data, FILE_BLOCK_SIZE);
    if (rc != NO_ERROR) {
        note(m, rc == ERROR_WRITE_PROTECT ? "Disk is write protected" : "Disk write error");
        return rc;
    }
    trace(m, 458);
    return NO_ERROR;
}

APIRET raw_write(medium& m, const std::uint8_t* block, std::uint32_t, std::uint32_t at) {
    trace(m, 222);
    return write_track(m, track_of_position(m.geometry, at), block);
}

APIRET raw_read_back(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    trace(m, 227);
    if (read_track(m, track_of_position(m.geometry, at), m.scratch) == 0 ||
        std::memcmp(m.scratch, block, length) != 0) {
        trace(m, 234);
        note(m, "Disk verify error");
        return ERROR_GEN_FAILURE;
    }
    return NO_ERROR;
}

APIRET raw_read(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at, std::uint32_t& got) {
    // A track read gives the whole track; the block must fill length of it.
    const std::uint32_t track_bytes = read_track(m, track_of_position(m.geometry, at), buffer);
    got = std::min(track_bytes, length);
    return track_bytes >= length ? NO_ERROR : ERROR_GEN_FAILURE;
}

APIRET raw_seek(medium&, std::uint32_t) { return NO_ERROR; }  // tracks are addressed

void raw_truncate(medium&, std::uint32_t) {}  // the header, written on close, counts the bytes

void raw_close(medium& m, std::uint32_t stream_bytes) {
    trace(m, 259);
    if (m.handle != 0) {
        if (m.header_pending && m.started) {
            trace(m, 264);
            build_header(m, stream_bytes);
            trace(m, 266);
            (void)write_track(m, 0, m.scratch);  // the header sector alone; a failure is not reported
            trace(m, 268);
        }
        disk_command(m.handle, DSK_UNLOCKDRIVE);
        trace(m, 271);
        DosClose(m.handle);
        m.handle = 0;
        trace(m, 273);
    }
    m.header_pending = false;
}

void raw_release(medium& m) {
    const release_steps& at = steps_of(m).raw_release;
    m.header_pending = false;
    trace(m, at.start);
    if (m.handle == 0) return;
    const HFILE handle = m.handle;
    trace(m, at.unlock_before);
    disk_command(handle, DSK_UNLOCKDRIVE);
    trace(m, at.unlock_after);
    trace(m, at.close_before);
    DosClose(handle);
    trace(m, at.close_after);
    if (at.show_close) step(m, "Close", handle);
    m.handle = 0;
}

// The drive's own geometry, fixed once for the run from its recommended
// parameter block; the drive must hold removable media.
APIRET fix_geometry(medium& m) {
    trace(m, 152);
    BYTE fixed = 0;
    APIRET rc = disk_command(m.handle, DSK_BLOCKREMOVABLE, &fixed);
    trace(m, 81);
    if (rc != NO_ERROR) return fatal(m, "Can't determine drive type", rc);
    if (fixed != 0) return fatal(m, "Non-removable media", 0);
    rc = get_recommended_bpb(m.handle, m.bpb);
    if (rc != NO_ERROR) return fatal(m, "Can't read BPB", rc);
    rc = set_medium_bpb(m.handle, m.bpb);
    if (rc != NO_ERROR) return fatal(m, "Can't set BPB", rc);
    m.geometry = geometry_of_bpb(m.bpb);
    trace(m, 158);
    if (track_size(m.geometry) > FILE_BLOCK_SIZE) return fatal(m, "Cannot handle media this size", 0);
    m.capacity = raw_capacity(m.geometry);
    m.volume.block_size = static_cast<std::uint16_t>(track_size(m.geometry));
    return NO_ERROR;
}

// Opens and locks the drive (an open drive is closed first); the first
// disk of a run fixes the geometry. room: the stream capacity of a disk.
APIRET raw_open(medium& m, bool first_disk, std::int32_t& room) {
    m.ops = &raw_backend;
    if (m.handle != 0) {
        trace(m, 131);
        release_drive(m);
    }
    trace(m, 137);
    m.format_state = 0;

    const char drive[3] = {m.drive_letter, ':', 0};
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(drive, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE |
                            OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR,
                        nullptr);
    if (rc != NO_ERROR) return rc;
    trace(m, 146);
    rc = disk_command(handle, DSK_LOCKDRIVE);
    if (rc != NO_ERROR) {
        DosClose(handle);
        return rc;
    }
    m.handle = handle;
    trace(m, 149);
    if (first_disk) {
        rc = fix_geometry(m);
        if (rc != NO_ERROR) {
            release_drive(m);
            return rc;
        }
    }
    room = m.capacity;
    return NO_ERROR;
}

// A raw disk keeps the capacity found when the drive was opened: opening it
// again would forget that the disk must be formatted.
APIRET raw_room(medium& m, std::int32_t& room) {
    room = m.capacity;
    return NO_ERROR;
}

// The disk in the drive cannot be read: it is formatted while it is
// written, track 0 (the header sector, then zeros) first.
void must_format(medium& m) {
    m.format_state = 1;
    std::memset(m.scratch, 0, track_size(m.geometry));
}

void raw_recognise(medium& m, disk_found& found, bool any_name) {
    found = disk_found{};
    const step_numbers& steps = steps_of(m);
    trace(m, steps.label_start);
    if (check_track_table(m) != NO_ERROR) return;
    trace(m, steps.label_before);
    volume_header header;
    if (!read_volume_header(m, header)) {
        trace(m, steps.label_unreadable);
        must_format(m);
        found.content = disk_content::unreadable;
        return;
    }
    trace(m, steps.label_read);
    take_volume_header(header, any_name ? nullptr : m.archive_base, found);
    found.block_size = track_size(m.geometry);
}

void raw_end_recognition(medium&) {}

void raw_drop_found(medium&) {}  // the old set is simply written over

bool raw_may_clear(medium&, bool) { return false; }  // a raw disk has no files

void raw_clear(medium&) {}

// The set stamp of a raw set is the time its first disk is started.
set_stamp stamp_now() {
    DATETIME now{};
    DosGetDateTime(&now);
    return {.date = make_fdate(now.year, now.month, now.day), .time = make_ftime(now.hours, now.minutes, now.seconds)};
}

// Starts writing the disk: its header carries the name and the set stamp;
// track 0 is formatted and written first when the disk must be formatted.
APIRET raw_start(medium& m, const char* archive_name, bool first_disk, std::int32_t, set_stamp& stamp) {
    trace(m, 185);
    if (first_disk) stamp = stamp_now();
    m.volume.stamp = stamp;
    set_volume_name(m.volume, archive_name + 2);
    if (m.format_state != 0) {
        trace(m, 202);
        note(m, "Formatting while copying");
        build_header(m, 0);
        m.format_state = 1;
        trace(m, 206);
        // Track 0 is formatted and written whole: the header sector, then zeros.
        if (const APIRET rc = write_track(m, 0, m.scratch); rc != NO_ERROR) return rc;
    }
    m.header_pending = true;
    m.started = true;
    return NO_ERROR;
}

std::int32_t raw_append_room(medium& m, std::uint32_t kept, std::uint32_t) {
    return m.capacity - static_cast<std::int32_t>(kept);
}

APIRET raw_open_stream(medium&, const char*) { return NO_ERROR; }  // the drive is open: tracks from 1 on

}  // namespace

const backend raw_backend = {
    .write = raw_write,
    .read_back = raw_read_back,
    .read = raw_read,
    .seek = raw_seek,
    .truncate = raw_truncate,
    .close = raw_close,
    .release = raw_release,
    .open = raw_open,
    .room = raw_room,
    .recognise = raw_recognise,
    .end_recognition = raw_end_recognition,
    .drop_found = raw_drop_found,
    .may_clear = raw_may_clear,
    .clear = raw_clear,
    .start = raw_start,
    .append_room = raw_append_room,
    .open_stream = raw_open_stream,
    .takes_format_program = false,
    .full_disk_may_be_last = false,
    .leave_trace = 248,
    .written_trace = 0,
    .active_trace = 337,
    .old_trace = 349,
};

std::uint32_t read_track(medium& m, std::uint32_t n, std::uint8_t* buffer) {
    const drive_geometry& g = m.geometry;
    if (n > g.total_tracks) return 0;
    std::uint8_t layout[TRACK_LAYOUT_SIZE];
    // Track T is read whole and its header sector dropped afterwards.
    whole_track_layout(layout, logical_track_place(n, g.heads, g.total_tracks), g.sectors_per_track,
                       g.bytes_per_sector);
    trace(m, 481);
    const APIRET rc = track_request(m.handle, DSK_READTRACK, layout, buffer, FILE_BLOCK_SIZE);
    trace(m, 488);
    if (rc != NO_ERROR) return 0;
    const std::uint32_t bytes = logical_track_bytes(g, n);
    if (n == g.total_tracks && n != 0) std::memmove(buffer, buffer + g.bytes_per_sector, bytes);
    return bytes;
}

bool read_volume_header(medium& m, volume_header& header) {
    if (read_track(m, 0, m.scratch) == 0) return false;
    header = parse_volume_header(m.scratch);
    return true;
}

}  // namespace medium
