// The readers' raw test: whether the disk in a drive can be read as a raw
// backup disk. A drive that is a directory, or whose medium does not fit a
// track layout, is simply not raw; only a floppy drive whose parameters
// cannot be read or set is an error.
#include "common/disk_ioctl.h"
#include "common/format.h"
#include "medium/backend_parts.h"
#include "os2/byte_fields.h"

namespace medium {

namespace {

raw_test_result fail(const medium& m, const char* text, APIRET rc) {
    fatal(m, text, rc);
    return raw_test_result::fatal;
}

// A drive that is a directory has no floppy geometry to give: a failed
// parameter request there only means "not raw", while on a floppy drive it
// is a failure of the drive.
bool no_geometry_here(char letter, APIRET rc) {
    if (rc == ERROR_INVALID_FUNCTION || rc == ERROR_BAD_COMMAND || rc == ERROR_NOT_SUPPORTED) return true;
    FSALLOCATE info{};
    const ULONG drive = static_cast<ULONG>(letter - 'A' + 1);
    return DosQueryFSInfo(drive, FSIL_ALLOC, &info, sizeof info) == NO_ERROR;
}

}  // namespace

raw_test_result test_raw_drive(medium& m) {
    const char letter = m.drive_letter;
    const char drive_name[3] = {letter, ':', 0};
    HFILE handle = 0;
    ULONG action = 0;
    trace(m, 321);
    APIRET rc = DosOpen(drive_name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_FLAGS_DASD | OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYWRITE |
                            OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL,
                        nullptr);
    trace(m, 324);
    if (rc != NO_ERROR) return raw_test_result::not_raw;
    m.handle = handle;
    step(m, "Open all", handle);

    trace(m, 331);
    const APIRET locked = disk_command(handle, DSK_LOCKDRIVE);
    trace(m, 333);
    if (locked != NO_ERROR) return raw_test_result::not_raw;

    trace(m, 335);
    rc = get_recommended_bpb(handle, m.bpb);
    trace(m, 337);
    if (rc != NO_ERROR)
        return no_geometry_here(letter, rc) ? raw_test_result::not_raw : fail(m, "Can't read BPB", rc);
    m.geometry = geometry_of_bpb(m.bpb);
    const std::uint32_t track = track_size(m.geometry);
    // A track must hold one whole block and fit the track layout's sector table.
    if (track > FILE_BLOCK_SIZE || track == 0 || !fits_read_layout(m.geometry) ||
        m.geometry.total_tracks == 0)
        return raw_test_result::not_raw;

    trace(m, 341);
    rc = set_medium_bpb(handle, m.bpb);
    trace(m, 343);
    if (rc != NO_ERROR) return fail(m, "Can't set BPB", rc);
    return raw_test_result::raw;
}

void leave_raw_test(medium& m, bool redetermine) {
    if (m.handle == 0) return;
    const HFILE handle = m.handle;
    trace(m, 361);
    reset_medium_bpb(handle);
    trace(m, 362);
    if (redetermine) {
        trace(m, 364);
        disk_command(handle, DSK_REDETERMINEMEDIA);
        trace(m, 365);
    }
    trace(m, 367);
    disk_command(handle, DSK_UNLOCKDRIVE);
    trace(m, 368);
    trace(m, 369);
    DosClose(handle);
    trace(m, 370);
    step(m, "Close", handle);
    m.handle = 0;
}

}  // namespace medium
