/*
 * Handles a floppy drive as a whole device. A caller opens and locks it, fixes the geometry, then
 * reads logical tracks with the geometry so obtained. The handle is given up by undo_raw_test when
 * the disk proves not to be raw, or by release_drive otherwise.
 */
#include "lister/raw_drive.h"

#include <cstring>

#include "common/disk_ioctl.h"
#include "common/format.h"
#include "os2/layout.h"

namespace {

// Failures that mean the device has no floppy geometry to give (a drive that
// is a directory, say), as opposed to a floppy drive that failed.
bool no_geometry_here(APIRET rc) {
    return rc == ERROR_INVALID_FUNCTION || rc == ERROR_BAD_COMMAND || rc == ERROR_NOT_SUPPORTED;
}

}  // namespace

bool open_and_lock_drive(const char* drive_name, HFILE* drive) {
    ULONG action = 0;
    *drive = 0;
    HFILE handle = 0;
    // The DASD flag opens the drive itself rather than a file on it, and FAIL_ON_ERROR returns
    // device errors as codes instead of raising the system's error popup.
    const APIRET rc = DosOpen(drive_name, &handle, &action, 0, FILE_NORMAL,
                              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                              OPEN_FLAGS_DASD | OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL |
                                  OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READWRITE,
                              nullptr);
    if (rc != NO_ERROR) return false;
    if (disk_command(handle, DSK_LOCKDRIVE) != NO_ERROR) {
        DosClose(handle);
        return false;
    }
    *drive = handle;
    return true;
}

// The geometry is checked before it is set, so a drive judged not_raw never has its parameters
// changed here. With 512-byte sectors, 18 per track, 2 heads and 80 cylinders, a track has 9216
// bytes and there are 160 tracks.
geometry_result fix_drive_geometry(HFILE drive, raw_geometry& geometry) {
    BYTE bpb[BPB_SIZE] = {};
    APIRET rc = get_recommended_bpb(drive, bpb);
    if (rc != NO_ERROR) return no_geometry_here(rc) ? geometry_result::not_raw : geometry_result::cannot_read;

    geometry.bytes_per_sector = get_u16(bpb + BPB_BYTES_PER_SECTOR);
    geometry.sectors_per_track = get_u16(bpb + BPB_SECTORS_PER_TRACK);
    geometry.heads = get_u16(bpb + BPB_HEADS);
    geometry.cylinders = get_u16(bpb + BPB_CYLINDERS);
    // Widened before multiplying: two 16-bit values can have a product that overflows int, though
    // it fits in 32 unsigned bits.
    geometry.total_tracks = static_cast<std::uint32_t>(geometry.heads) * geometry.cylinders;
    geometry.track_size = static_cast<std::uint32_t>(geometry.bytes_per_sector) * geometry.sectors_per_track;
    // A track must hold one whole block and fit the layout's sector table.
    if (geometry.track_size == 0 || geometry.track_size > FILE_BLOCK_SIZE ||
        geometry.sectors_per_track > 256 || geometry.total_tracks == 0)
        return geometry_result::not_raw;

    rc = set_medium_bpb(drive, bpb);
    return rc == NO_ERROR ? geometry_result::usable : geometry_result::cannot_set;
}

bool read_logical_track(HFILE drive, const raw_geometry& g, std::uint32_t track,
                        std::uint8_t* buffer, std::uint32_t* bytes) {
    *bytes = 0;
    // Equality is allowed because of the extra last track: with 160 tracks, 160 is valid and 161
    // is not.
    if (track > g.total_tracks) return false;
    BYTE layout[TRACK_LAYOUT_SIZE];
    whole_track_layout(layout, logical_track_place(track, g.heads, g.total_tracks), g.sectors_per_track,
                       g.bytes_per_sector);
    if (track_request(drive, DSK_READTRACK, layout, buffer, FILE_BLOCK_SIZE) != NO_ERROR) return false;
    *bytes = g.track_size;
    if (track == g.total_tracks && track != 0) {
        // The last logical track is the rest of track 0 behind the header sector.
        *bytes = g.track_size - g.bytes_per_sector;
        // With 18 sectors of 512 bytes, 8704 bytes move down by 512. The ranges overlap, which
        // memmove allows and memcpy does not.
        std::memmove(buffer, buffer + g.bytes_per_sector, *bytes);
    }
    return true;
}

// The handle and the lock are needed for both commands, so the release comes last.
void undo_raw_test(HFILE drive) {
    reset_medium_bpb(drive);
    disk_command(drive, DSK_REDETERMINEMEDIA);
    release_drive(drive);
}

void release_drive(HFILE drive) {
    disk_command(drive, DSK_UNLOCKDRIVE);
    DosClose(drive);
}
