/*
 * Writes the backup straight to a removable disk's tracks, without a file system. Data blocks go
 * to logical tracks 1 to T, where T is total_tracks and stands for track 0 without its first
 * sector; that sector holds the volume header. raw_open_drive comes first and sets the geometry at
 * disk 1, raw_identify_disk judges what is in the drive, raw_start_disk prepares it,
 * raw_write_block fills it, and raw_close_disk writes the final header. raw.format_state steers
 * raw_write_track through all of this: 0 writes plainly, 1 formats each track first, -1 writes
 * only the header sector at track 0.
 */
#include "backup/raw_disk.h"

#include <algorithm>
#include <cstring>

#include "backup/archive_name.h"
#include "backup/block_assembly.h"
#include "backup/disk.h"
#include "backup/options.h"
#include "backup/write_thread.h"
#include "common/disk_ioctl.h"
#include "common/format.h"
#include "os2/layout.h"
#include "screen/screen.h"

namespace {

// Byte offset of the BPB's 32-bit sector count, used when the 16-bit count is zero.
constexpr std::uint32_t BPB_LARGE_SECTORS = 21;

// Unlocks while the handle is still open; the zero left in raw.handle means that no drive is open.
void release_drive(raw_drive& raw) {
    disk_command(raw.handle, DSK_UNLOCKDRIVE);
    DosClose(raw.handle);
    raw.handle = 0;
}

// Guards the fixed-size layout buffers, whose table takes one entry per sector.
void check_table_size(const raw_geometry& g) {
    if (g.sectors_per_track >= MAX_LAYOUT_SECTORS || g.heads == 0) fatal_error(0, "Invalid bpb");
}

// The archive file name of the disk without its drive ("ZARNPACK.001").
const char* file_name_of(const disk_state& disk) { return disk.archive_name + 2; }

bool digits_at(const std::uint8_t* p) {
    // Stops at the first character that is no digit, so a name ended early by its zero byte is not
    // read beyond it.
    for (int i = 0; i < 3; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

}  // namespace

// ---- pure layout helpers

int sector_size_code(std::uint16_t bytes_per_sector) {
    // The code is the power of two over 128, so 512 = 128 << 2 gives 2. Any other size gives -1,
    // which raw_write_track turns into a fatal error.
    switch (bytes_per_sector) {
        case 128: return 0;
        case 256: return 1;
        case 512: return 2;
        case 1024: return 3;
        default: return -1;
    }
}

// Leaves out the header sector: 2880 sectors of 512 bytes hold 2879 x 512 = 1474048 bytes. An
// unknown size of zero gives 0 instead of wrapping round, and the product is formed in 64 bits and
// capped to fit the signed result.
std::int32_t raw_capacity(const raw_geometry& g) {
    if (g.total_sectors == 0) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(g.total_sectors - 1) * g.bytes_per_sector;
    return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(bytes);
}

// With 18 sectors of 512 bytes a track holds 9216 bytes, and track T one sector less, 8704.
std::uint32_t logical_track_bytes(const raw_geometry& g, std::uint32_t n) {
    const std::uint32_t track = static_cast<std::uint32_t>(g.bytes_per_sector) * g.sectors_per_track;
    return n == g.total_tracks ? track - g.bytes_per_sector : track;
}

// Offset 5 of the layout is the index of the first table entry to transfer and offset 7 the number
// of sectors. For 18 sectors, track T becomes first 1, count 17. The test for n != 0 keeps a
// geometry without tracks from treating track 0 as track T.
void build_track_layout(const raw_geometry& g, std::uint32_t n, std::uint8_t* layout) {
    whole_track_layout(layout, logical_track_place(n, g.heads, g.total_tracks), g.sectors_per_track,
                       g.bytes_per_sector);
    if (n == g.total_tracks && n != 0) {
        // Track T is track 0 behind its header sector: the table's second entry on.
        put_u16(layout + 5, 1);
        put_u16(layout + 7, static_cast<std::uint16_t>(get_u16(layout + 7) - 1));
    }
}

// Formatting wants four bytes per sector in the table: cylinder, head, sector number counted from
// 1, and size code. They overwrite the entries used for reading and writing, so the layout must be
// rebuilt before the next transfer. Head and cylinder are taken from the layout, which
// build_track_layout must have filled already.
void put_format_entries(const raw_geometry& g, std::uint8_t* layout, int size_code) {
    const std::uint16_t head = get_u16(layout + 1);
    const std::uint16_t cylinder = get_u16(layout + 3);
    const int sectors = std::min<int>(g.sectors_per_track, MAX_LAYOUT_SECTORS);
    for (int i = 0; i < sectors; ++i) {
        std::uint8_t* entry = layout + LAYOUT_TABLE + 4 * i;
        entry[0] = static_cast<std::uint8_t>(cylinder);
        entry[1] = static_cast<std::uint8_t>(head);
        entry[2] = static_cast<std::uint8_t>(i + 1);
        entry[3] = static_cast<std::uint8_t>(size_code);
    }
}

void build_volume_header(std::uint8_t* sector, std::uint16_t bytes_per_sector, std::uint16_t stamp_date,
                         std::uint16_t stamp_time, const char* file_name, std::uint32_t stream_bytes,
                         std::uint16_t block_size) {
    // Clearing the whole sector first also ends the name with a zero byte, since at most NAME_SIZE
    // - 1 characters are copied.
    std::memset(sector, 0, bytes_per_sector);
    volume::set_marker(sector, VOLUME_MARKER);
    volume::set_stamp(sector, stamp_date, stamp_time);
    const std::size_t length = std::min<std::size_t>(std::strlen(file_name), volume::NAME_SIZE - 1);
    std::memcpy(sector + volume::NAME_OFFSET, file_name, length);
    volume::set_stream_bytes(sector, stream_bytes);
    volume::set_block_size(sector, block_size);
}

// ---- the drive

void set_drive_geometry(disk_state& disk) {
    raw_drive& raw = disk.raw;
    APIRET rc = get_recommended_bpb(raw.handle, raw.bpb);
    if (rc != NO_ERROR) fatal_error(rc, "Can't read BPB");
    // The drive is given the same BPB that the geometry below is read from, so both work with one
    // track size.
    rc = set_medium_bpb(raw.handle, raw.bpb);
    if (rc != NO_ERROR) fatal_error(rc, "Can't set BPB");

    raw_geometry& g = raw.geometry;
    g.bytes_per_sector = get_u16(raw.bpb + BPB_BYTES_PER_SECTOR);
    g.sectors_per_track = get_u16(raw.bpb + BPB_SECTORS_PER_TRACK);
    g.heads = get_u16(raw.bpb + BPB_HEADS);
    g.cylinders = get_u16(raw.bpb + BPB_CYLINDERS);
    g.total_sectors = get_u16(raw.bpb + BPB_TOTAL_SECTORS);
    // Media of more than 65535 sectors give their count in the large field.
    if (g.total_sectors == 0) g.total_sectors = get_u32(raw.bpb + BPB_LARGE_SECTORS);
    // Also the number of track T: 2 heads by 80 cylinders give physical tracks 0 to 159 and T =
    // 160.
    g.total_tracks = static_cast<std::uint32_t>(g.heads) * g.cylinders;
}

// Returns the bytes a disk can take, or the negated system error code if the drive cannot be
// opened or locked. Geometry, block size and capacity are worked out for disk 1 only; later disks
// reuse them, so every disk of a run is treated as the same format.
std::int32_t raw_open_drive(disk_state& disk, block_state& blocks) {
    raw_drive& raw = disk.raw;
    // A drive still open from an earlier disk is unlocked and closed first, or its handle would be
    // lost when raw.handle is overwritten.
    if (raw.handle != 0) {
        trace_point(131);
        release_drive(raw);
    }
    trace_point(137);
    raw.format_state = 0;

    const char drive[3] = {disk.options->drive_letter, ':', 0};
    HFILE handle = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(drive, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE |
                            OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR,
                        nullptr);
    if (rc != NO_ERROR) return -static_cast<std::int32_t>(rc);
    trace_point(146);
    rc = disk_command(handle, DSK_LOCKDRIVE);
    if (rc != NO_ERROR) {
        // raw.handle is set only after the lock succeeds, so a failure here has to close the local
        // handle itself.
        DosClose(handle);
        return -static_cast<std::int32_t>(rc);
    }
    raw.handle = handle;
    trace_point(149);

    if (disk.disk_number == 1) {
        trace_point(152);
        // Despite the command's name, a zero answer means the medium is removable.
        BYTE fixed = 0;
        rc = disk_command(handle, DSK_BLOCKREMOVABLE, &fixed);
        trace_point(81);
        if (rc != NO_ERROR) fatal_error(rc, "Can't determine drive type");
        if (fixed != 0) fatal_error(0, "Non-removable media");
        set_drive_geometry(disk);
        trace_point(158);
        const std::uint32_t track =
            static_cast<std::uint32_t>(raw.geometry.bytes_per_sector) * raw.geometry.sectors_per_track;
        // One block fills one track, so a whole track must fit in FILE_BLOCK_SIZE, the size also
        // passed with the track transfers.
        if (track > FILE_BLOCK_SIZE) fatal_error(0, "Cannot handle media this size");
        blocks.block_size = static_cast<int>(track);
        raw.capacity = raw_capacity(raw.geometry);
    }
    return raw.capacity;
}

// Returns 0, or -1 if the read fails. The buffer needs room for a whole track even for track T,
// because the header sector is read too and then moved over; source and target overlap, hence
// memmove.
int raw_read_track(disk_state& disk, std::uint32_t n, std::uint8_t* buffer) {
    const raw_geometry& g = disk.raw.geometry;
    std::uint8_t layout[TRACK_LAYOUT_SIZE];
    build_track_layout(g, n, layout);
    // Track T is read whole and its header sector dropped afterwards.
    put_u16(layout + 5, 0);
    put_u16(layout + 7, g.sectors_per_track);
    trace_point(481);
    if (track_request(disk.raw.handle, DSK_READTRACK, layout, buffer, FILE_BLOCK_SIZE) != NO_ERROR) return -1;
    trace_point(488);
    if (n == g.total_tracks && n != 0) {
        const std::uint32_t bytes = logical_track_bytes(g, n);
        std::memmove(buffer, buffer + g.bytes_per_sector, bytes);
    }
    return 0;
}

// Sorts the disk by its track 0: unreadable or carrying another name is DISK_NEW, otherwise the
// marker and the set stamp decide. With allow_delete, older backups come back as DISK_CLEARED, but
// a disk of the running set is still reported as DISK_ACTIVE.
int raw_identify_disk(disk_state& disk, block_state& blocks, bool allow_delete) {
    raw_drive& raw = disk.raw;
    trace_point(295);
    clear_disk_row();
    // Until raw_start_disk accepts this disk, raw_close_disk must not write a header over it.
    raw.header_pending = false;
    check_table_size(raw.geometry);

    trace_point(311);
    std::uint8_t* header = disk.verify_buffer.data();
    if (raw_read_track(disk, 0, header) != 0) {
        trace_point(314);
        // A track 0 that cannot be read is taken as unformatted, so raw_start_disk will format it.
        // The zeros cleared here become the rest of track 0 when it is written whole behind its
        // header.
        raw.format_state = 1;
        std::memset(header, 0, static_cast<std::size_t>(blocks.block_size));
        return DISK_NEW;
    }
    trace_point(319);
    const bool searching = disk.disk_number == UNKNOWN_DISK_NUMBER;
    const auto* name = header + volume::NAME_OFFSET;
    // Compares the base name and the dot but not the number, so ZARNPACK.002 passes while
    // ZARNPACK.001 is expected. A search skips this test and takes the disk number from the header
    // instead.
    if (!searching && (std::memcmp(name, file_name_of(disk), ARCHIVE_BASE_LENGTH + 1) != 0)) return DISK_NEW;

    const std::uint16_t marker = volume::marker(header);
    if (marker == VOLUME_MARKER) {
        // Only a header whose name ends in three digits names a disk number.
        if (!digits_at(name + ARCHIVE_BASE_LENGTH + 1) || name[ARCHIVE_BASE_LENGTH + 4] != 0) return DISK_NEW;
        const char* digits = reinterpret_cast<const char*>(name + ARCHIVE_BASE_LENGTH + 1);
        const std::uint16_t date = volume::stamp_date(header);
        const std::uint16_t time = volume::stamp_time(header);
        // Disk 1 gets a new stamp when it is started, so only later disks can belong to the
        // running set. With no_set_check no disk ever counts as part of it.
        const bool same_set = disk.disk_number > 1 &&
                              set_stamp_value(date, time) == set_stamp_value(disk.stamp_date, disk.stamp_time) &&
                              !disk.options->no_set_check;
        if (!same_set && allow_delete) return DISK_CLEARED;
        const int shown = show_disk_line(digits, date, time);
        trace_point(same_set ? 337 : 349);
        if (searching) {
            disk.disk_number = shown;
            set_archive_name(disk.archive_name, static_cast<unsigned>(shown));
        } else {
            set_disk_note(same_set ? "Active backup disk" : "Old backup disk");
        }
        return same_set ? DISK_ACTIVE : DISK_OLD_SET;
    }
    if (marker == OLD_VOLUME_MARKER) {
        if (allow_delete) return DISK_CLEARED;
        set_disk_note("Zarnsav 1.4 disk");
        return DISK_OLD_VERSION;
    }
    return DISK_NEW;
}

// Builds the header in verify_buffer, which any track read into that buffer destroys, so call it
// directly before writing track 0. The -1 it leaves makes that write cover the header sector
// alone.
void raw_build_volume_header(disk_state& disk, block_state& blocks) {
    trace_point(169);
    build_volume_header(disk.verify_buffer.data(), disk.raw.geometry.bytes_per_sector, disk.stamp_date,
                        disk.stamp_time, file_name_of(disk), blocks.disk_bytes,
                        static_cast<std::uint16_t>(blocks.block_size));
    disk.raw.format_state = -1;
}

// Returns 0 when the disk is ready for its first block, or -1 when track 0 cannot be formatted or
// written. A disk that was readable gets nothing written here.
int raw_start_disk(disk_state& disk, block_state& blocks) {
    raw_drive& raw = disk.raw;
    trace_point(185);
    if (disk.disk_number == 1) {
        DATETIME now{};
        DosGetDateTime(&now);
        // Packed as the file system does, with seconds in steps of two: 14:30:20 becomes 14 << 11
        // | 30 << 5 | 10 = 29642. Later disks keep disk 1's stamp, which is how raw_identify_disk
        // recognises the set.
        disk.stamp_time = static_cast<FTIME>((now.hours << 11) | (now.minutes << 5) | (now.seconds / 2));
        disk.stamp_date = static_cast<FDATE>(((now.year - 1980) << 9) | (now.month << 5) | now.day);
    }
    if (raw.format_state != 0) {
        trace_point(202);
        set_disk_note("Formatting while copying");
        raw_build_volume_header(disk, blocks);
        // Replaces the -1 just left by raw_build_volume_header, so that track 0 is formatted and
        // the data tracks after it are too.
        raw.format_state = 1;
        trace_point(206);
        // Track 0 is formatted and written whole: the header sector, then zeros.
        if (raw_write_track(disk, blocks, 0) != 0) return -1;
    }
    // Data begins on track 1 and reaches the rest of track 0 last, as track T. The header waits
    // until the disk is closed, when its byte count is known.
    raw.next_track = 1;
    raw.header_pending = true;
    disk.disk_started = true;
    return 0;
}

// Writes one track and returns 0, or -1 with a note on the screen. In state 0 a failed plain write
// switches to state 1, which stays set, so the following tracks are formatted before they are
// written.
int raw_write_track(disk_state& disk, block_state& blocks, std::uint32_t n) {
    raw_drive& raw = disk.raw;
    const raw_geometry& g = raw.geometry;
    trace_point(367);
    check_table_size(g);
    std::uint8_t layout[TRACK_LAYOUT_SIZE];
    build_track_layout(g, n, layout);
    std::uint8_t* data = blocks.block_buffer.data();

    // Track T is the rest of track 0, formatted (when needed) with the disk's start.
    bool write_only = n == g.total_tracks && n != 0;
    if (n == 0) {
        // Track 0 comes from verify_buffer, where the header was built, not from the block buffer.
        data = disk.verify_buffer.data();
        if (raw.format_state == -1) {
            put_u16(layout + 7, 1);  // the header sector alone
            write_only = true;
        }
    }
    if (!write_only && raw.format_state == 0) {
        trace_point(402);
        const APIRET rc = track_request(raw.handle, DSK_WRITETRACK, layout, data, FILE_BLOCK_SIZE);
        if (rc == NO_ERROR) return 0;
        // Formatting cannot help a protected disk: say what it is.
        if (rc == ERROR_WRITE_PROTECT) {
            set_disk_note("Disk is write protected");
            return -1;
        }
        trace_point(409);
        set_disk_note("Formatting while copying");
        raw.format_state = 1;
    }
    if (!write_only && raw.format_state == 1) {
        const int code = sector_size_code(g.bytes_per_sector);
        if (code < 0) fatal_error(0, "Invalid Bytes Per Sector");
        put_format_entries(g, layout, code);
        trace_point(430);
        BYTE result = 0;
        const APIRET rc = track_request(raw.handle, DSK_FORMATVERIFY, layout, &result, 1);
        // The request can succeed and still report a bad track in its result byte, so both are
        // checked.
        if (rc != NO_ERROR || result != 0) {
            set_disk_note(rc == ERROR_WRITE_PROTECT ? "Disk is write protected" : "Cannot format track");
            return -1;
        }
        trace_point(441);
        // Restores the transfer table that the format entries replaced.
        build_track_layout(g, n, layout);
    }
    trace_point(448);
    const APIRET rc = track_request(raw.handle, DSK_WRITETRACK, layout, data, FILE_BLOCK_SIZE);
    if (rc != NO_ERROR) {
        set_disk_note(rc == ERROR_WRITE_PROTECT ? "Disk is write protected" : "Disk write error");
        return -1;
    }
    trace_point(458);
    return 0;
}

namespace {

// Writes the block to the next track once; with /V reads it back and compares.
bool raw_write_once(disk_state& disk, block_state& blocks) {
    trace_point(222);
    if (raw_write_track(disk, blocks, disk.raw.next_track) != 0) return false;
    if (!disk.verify) return true;
    trace_point(227);
    // Only the block's header and data are compared; what follows them in the track is not
    // checked.
    const auto length = static_cast<std::size_t>(blocks.data_length + BLOCK_HEADER_SIZE);
    if (raw_read_track(disk, disk.raw.next_track, disk.verify_buffer.data()) != 0 ||
        std::memcmp(disk.verify_buffer.data(), blocks.block_buffer.data(), length) != 0) {
        trace_point(234);
        set_disk_note("Disk verify error");
        return false;
    }
    return true;
}

}  // namespace

// Leaves the handling of the block to file_write_block and supplies raw_write_once as the step
// that puts it on the disk.
std::uint32_t raw_write_block(disk_state& disk, block_state& blocks, disk_port& port) {
    const std::uint32_t written = file_write_block(disk, blocks, port, raw_write_once);
    if (written != 0) ++disk.raw.next_track;  // else moved unwritten to a new disk's first track
    return written;
}

// Can be called with no drive open, when it only clears header_pending. The header is written only
// on a disk that raw_start_disk has begun.
void raw_close_disk(disk_state& disk, block_state& blocks) {
    raw_drive& raw = disk.raw;
    trace_point(259);
    if (raw.handle != 0) {
        if (raw.header_pending && disk.disk_started) {
            trace_point(264);
            // Built anew because disk_bytes now has its final value and verifying may have
            // overwritten the buffer; the drive must still be locked and open for the write.
            raw_build_volume_header(disk, blocks);
            trace_point(266);
            raw_write_track(disk, blocks, 0);  // the header sector alone; a failure is not reported
            trace_point(268);
        }
        disk_command(raw.handle, DSK_UNLOCKDRIVE);
        trace_point(271);
        DosClose(raw.handle);
        raw.handle = 0;
        trace_point(273);
    }
    raw.header_pending = false;
}
