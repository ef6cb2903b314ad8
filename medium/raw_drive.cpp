// The raw-mode backend: the floppy opened as a device and locked while a
// disk is in use, one block a logical track, the volume header on track 0.
// A disk whose tracks cannot be written is formatted track by track while
// it is written ("Formatting while copying").
#include <algorithm>
#include <cstring>

#include "common/disk_ioctl.h"
#include "common/format.h"
#include "medium/medium.h"
#include "os2/layout.h"

namespace medium {

namespace {

const step_numbers NO_STEPS;

void fatal(const medium& m, const char* text, APIRET rc) {
    if (m.hooks.fatal != nullptr) m.hooks.fatal(m.hooks.context, text, rc);
}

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

// Writes logical track n (track 0 from the scratch buffer: the header
// sector, or all of it while formatting); 0 or -1, noted on the disk row.
int write_track(medium& m, std::uint32_t n, const std::uint8_t* block) {
    const drive_geometry& g = m.geometry;
    trace(m, 367);
    check_track_table(m);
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
        if (rc == NO_ERROR) return 0;
        // Formatting cannot help a protected disk: say what it is.
        if (rc == ERROR_WRITE_PROTECT) {
            note(m, "Disk is write protected");
            return -1;
        }
        trace(m, 409);
        note(m, "Formatting while copying");
        m.format_state = 1;
    }
    if (!write_only && m.format_state == 1) {
        const int code = sector_size_code(g.bytes_per_sector);
        if (code < 0) fatal(m, "Invalid Bytes Per Sector", 0);
        put_format_entries(g, layout, code);
        trace(m, 430);
        BYTE result = 0;
        const APIRET rc = track_request(m.handle, DSK_FORMATVERIFY, layout, &result, 1);
        if (rc != NO_ERROR || result != 0) {
            note(m, rc == ERROR_WRITE_PROTECT ? "Disk is write protected" : "Cannot format track");
            return -1;
        }
        trace(m, 441);
        build_track_layout(g, n, layout);
    }
    trace(m, 448);
    const APIRET rc = track_request(m.handle, DSK_WRITETRACK, layout, data, FILE_BLOCK_SIZE);
    if (rc != NO_ERROR) {
        note(m, rc == ERROR_WRITE_PROTECT ? "Disk is write protected" : "Disk write error");
        return -1;
    }
    trace(m, 458);
    return 0;
}

bool raw_write(medium& m, const std::uint8_t* block, std::uint32_t, std::uint32_t at) {
    trace(m, 222);
    return write_track(m, track_of_position(m.geometry, at), block) == 0;
}

bool raw_read_back(medium& m, const std::uint8_t* block, std::uint32_t length, std::uint32_t at) {
    trace(m, 227);
    if (read_track(m, track_of_position(m.geometry, at), m.scratch) == 0 ||
        std::memcmp(m.scratch, block, length) != 0) {
        trace(m, 234);
        note(m, "Disk verify error");
        return false;
    }
    return true;
}

std::uint32_t raw_read(medium& m, std::uint8_t* buffer, std::uint32_t length, std::uint32_t at, bool& ok) {
    // A track read gives the whole track; the block must fill length of it.
    const std::uint32_t track_bytes = read_track(m, track_of_position(m.geometry, at), buffer);
    ok = track_bytes >= length;
    return std::min(track_bytes, length);
}

bool raw_seek(medium&, std::uint32_t) { return true; }  // tracks are addressed

void raw_truncate(medium&, std::uint32_t) {}  // the header, written on close, counts the bytes

void raw_close(medium& m, std::uint32_t stream_bytes) {
    trace(m, 259);
    if (m.handle != 0) {
        if (m.header_pending && m.started) {
            trace(m, 264);
            build_header(m, stream_bytes);
            trace(m, 266);
            write_track(m, 0, m.scratch);  // the header sector alone; a failure is not reported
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
    const release_steps& at = (m.steps != nullptr ? *m.steps : NO_STEPS).raw_release;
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
    if (at.show_close && m.hooks.trace_step != nullptr) m.hooks.trace_step("Close", handle);
    m.handle = 0;
}

}  // namespace

const backend raw_backend = {
    .write = raw_write,
    .read_back = raw_read_back,
    .read = raw_read,
    .seek = raw_seek,
    .truncate = raw_truncate,
    .close = raw_close,
    .release = raw_release,
    .leave_trace = 248,
    .written_trace = 0,
};

void check_track_table(const medium& m) {
    if (!fits_format_layout(m.geometry)) fatal(m, "Invalid bpb", 0);
}

std::int32_t open_raw_drive(medium& m, char letter, bool first_disk) {
    m.ops = &raw_backend;
    if (m.handle != 0) {
        trace(m, 131);
        release_drive(m);
    }
    trace(m, 137);
    m.format_state = 0;

    const char drive[3] = {letter, ':', 0};
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(drive, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE |
                            OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR,
                        nullptr);
    if (rc != NO_ERROR) return -static_cast<std::int32_t>(rc);
    trace(m, 146);
    rc = disk_command(handle, DSK_LOCKDRIVE);
    if (rc != NO_ERROR) {
        DosClose(handle);
        return -static_cast<std::int32_t>(rc);
    }
    m.handle = handle;
    trace(m, 149);

    if (first_disk) {
        trace(m, 152);
        BYTE fixed = 0;
        rc = disk_command(handle, DSK_BLOCKREMOVABLE, &fixed);
        trace(m, 81);
        if (rc != NO_ERROR) fatal(m, "Can't determine drive type", rc);
        if (fixed != 0) fatal(m, "Non-removable media", 0);
        rc = get_recommended_bpb(m.handle, m.bpb);
        if (rc != NO_ERROR) fatal(m, "Can't read BPB", rc);
        rc = set_medium_bpb(m.handle, m.bpb);
        if (rc != NO_ERROR) fatal(m, "Can't set BPB", rc);
        m.geometry = geometry_of_bpb(m.bpb);
        trace(m, 158);
        if (track_size(m.geometry) > FILE_BLOCK_SIZE) fatal(m, "Cannot handle media this size", 0);
        m.capacity = raw_capacity(m.geometry);
    }
    return m.capacity;
}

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

void must_format(medium& m) {
    m.format_state = 1;
    std::memset(m.scratch, 0, track_size(m.geometry));
}

int start_raw_disk(medium& m) {
    if (m.format_state != 0) {
        trace(m, 202);
        note(m, "Formatting while copying");
        build_header(m, 0);
        m.format_state = 1;
        trace(m, 206);
        // Track 0 is formatted and written whole: the header sector, then zeros.
        if (write_track(m, 0, m.scratch) != 0) return -1;
    }
    m.header_pending = true;
    m.started = true;
    return 0;
}

}  // namespace medium
