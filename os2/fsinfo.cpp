// DosQueryFSInfo FSIL_ALLOC: free space of a drive, clamped below 2 GiB.
#include "os2/fs_internal.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

using namespace os2fs;

// Sizes come from the drive's set capacity if it has one, otherwise from the host file system.
// Both are turned into units of whole 512-byte sectors and then clamped.
APIRET DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf) {
    if (infolevel != FSIL_ALLOC) return ERROR_INVALID_LEVEL;
    if (!pBuf) return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof(FSALLOCATE)) return ERROR_BUFFER_OVERFLOW;
    if (disknum == 0) DosQueryCurrentDisk(&disknum, nullptr);
    DriveInfo info;
    if (APIRET rc = query_fs_drive(static_cast<int>(disknum), &info)) return rc;
    std::uint64_t sector = 512, per_unit, units, avail;
    if (info.has_capacity) {
        std::uint64_t used = medium_used_bytes(info.root);
        per_unit = 1;
        units = info.capacity / sector;
        // Testing used first keeps the unsigned subtraction from wrapping when the medium is
        // overfull. With capacity 1474560 and 1000000 used, 926 of 2880 units are free.
        avail = used >= info.capacity ? 0 : (info.capacity - used) / sector;
    } else {
        struct statvfs vfs;
        if (::statvfs(info.root.c_str(), &vfs) != 0) return from_errno(errno);
        std::uint64_t frsize = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        // Fragments below 512 bytes would make per_unit 0 and the division for max_units fail, so
        // they are regrouped into sectors.
        if (frsize < sector) {
            per_unit = 1;
            units = vfs.f_blocks * frsize / sector;
            avail = vfs.f_bavail * frsize / sector;
        } else {
            // A 4096-byte fragment gives 8 sectors per unit.
            per_unit = frsize / sector;
            units = vfs.f_blocks;
            avail = vfs.f_bavail;
        }
    }
    // The programs multiply these into a signed 32-bit count of bytes.
    std::uint64_t max_units = 0x7FFFFFFFull / (per_unit * sector);
    // At 8 sectors per unit the limit is 524287 units, or 2147479552 bytes, just under 2 GiB.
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
