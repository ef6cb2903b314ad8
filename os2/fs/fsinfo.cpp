// DosQueryFSInfo: FSIL_ALLOC, free space of a drive, clamped below 2 GiB;
// FSIL_VOLSER, the volume label and serial number (those of a FAT volume;
// a host directory has neither).
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

using namespace os2fs;

namespace {

// Fills a zeroed local record and copies it out only on success, so a drive that query_fs_drive
// accepts reports serial 0 and an empty label.
APIRET query_label(int drive, PVOID pBuf, ULONG cbBuf) {
    if (cbBuf < sizeof(FSINFO)) return ERROR_BUFFER_OVERFLOW;
    FSINFO out{};
    DriveInfo info;
    APIRET rc = query_fs_drive(drive, &info);
    // Not a failure here: a raw medium or unformatted virtual floppy is asked for its FAT label
    // instead.
    if (rc == ERROR_NOT_DOS_DISK) {
        std::string label;
        ULONG serial = 0;
        if (APIRET frc = fat_label(drive, &label, &serial)) return frc;
        out.ulVSN = serial;
        out.vol.cch = static_cast<BYTE>(label.size());
        std::memcpy(out.vol.szVolLabel, label.data(), label.size());
    } else if (rc) {
        return rc;
    }
    std::memcpy(pBuf, &out, sizeof out);
    return NO_ERROR;
}

}  // namespace

// The buffer size is checked before the drive is looked up, so a short buffer gives the overflow
// code even for an unmapped drive.
APIRET DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf) {
    if (infolevel != FSIL_ALLOC && infolevel != FSIL_VOLSER) return ERROR_INVALID_LEVEL;
    if (!pBuf) return ERROR_INVALID_PARAMETER;
    if (disknum == 0) DosQueryCurrentDisk(&disknum, nullptr);
    if (infolevel == FSIL_VOLSER) return query_label(static_cast<int>(disknum), pBuf, cbBuf);
    if (cbBuf < sizeof(FSALLOCATE)) return ERROR_BUFFER_OVERFLOW;
    DriveInfo info;
    APIRET rc = query_fs_drive(static_cast<int>(disknum), &info);
    if (rc && rc != ERROR_NOT_DOS_DISK) return rc;
    std::uint64_t sector = 512, per_unit, units, avail;
    // Only ERROR_NOT_DOS_DISK gets this far, so the FAT volume supplies the geometry, its sector
    // size included.
    if (rc) {
        FatSpace fat;
        if (APIRET frc = fat_space(static_cast<int>(disknum), &fat)) return frc;
        sector = fat.bytes_per_sector;
        per_unit = fat.sectors_per_unit;
        units = fat.units;
        avail = fat.free_units;
    } else if (info.has_capacity) {
        std::uint64_t used = medium_used_bytes(info.root);
        per_unit = 1;
        units = info.capacity / sector;
        // The values are unsigned: subtracting once the files exceed the capacity would wrap to a
        // huge count. With 1024 of 1474560 bytes used, 2878 of 2880 sectors are free.
        avail = used >= info.capacity ? 0 : (info.capacity - used) / sector;
    } else {
        struct statvfs vfs;
        if (::statvfs(info.root.c_str(), &vfs) != 0) return from_errno(errno);
        std::uint64_t frsize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        // Dividing a fragment smaller than a sector would make per_unit 0, and max_units would
        // then divide by zero. Counts become sectors instead: 1000 blocks of 256 bytes give 500
        // units.
        if (frsize < sector) {
            per_unit = 1;
            units = vfs.f_blocks * frsize / sector;
            avail = vfs.f_bavail * frsize / sector;
        } else {
            per_unit = frsize / sector;
            units = vfs.f_blocks;
            avail = vfs.f_bavail;
        }
    }
    // The programs multiply these into a signed 32-bit count of bytes.
    std::uint64_t max_units = 0x7FFFFFFFull / (per_unit * sector);
    // With 8 sectors of 512 bytes per unit the limit is 524287 units, 2147479552 bytes.
    if (units > max_units) units = max_units;
    if (avail > max_units) avail = max_units;
    FSALLOCATE out{};
    out.idFileSystem = 0;
    out.cSectorUnit = static_cast<ULONG>(per_unit);
    out.cUnit = static_cast<ULONG>(units);
    out.cUnitAvail = static_cast<ULONG>(avail);
    out.cbSector = static_cast<USHORT>(sector);
    std::memcpy(pBuf, &out, sizeof out);
    return NO_ERROR;
}
