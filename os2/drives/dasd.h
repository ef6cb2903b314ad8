// Private: a drive opened as a device (DosOpen "A:" with OPEN_FLAGS_DASD)
// and the category-8 calls on it. devioctl.cpp serves what every drive
// answers (lock, unlock, removable, redetermine); the track and geometry
// calls of a raw medium (image file, block device) go to medium_ioctl,
// which lives in its own file (dasd.cpp).
#pragma once

#include "os2/fs/fs_internal.h"

#include <memory>
#include <mutex>

namespace os2fs {

struct DasdState {
    int fd = -1;             // the directory (Directory drive) or the medium
    DriveInfo info;          // the drive as it was at open time
    bool writable = false;   // fd is open for writing
    bool locked = false;     // DSK_LOCKDRIVE held
    std::mutex mutex;        // serialises calls on this handle
    std::shared_ptr<void> medium;  // state kept by the raw-medium code
};

// Returns the device state behind a handle, or null when the handle is not
// a drive opened as a device.
std::shared_ptr<DasdState> dasd_of(HFILE h);

// Track and geometry calls (and anything else not served generically) on a
// raw medium. Called with s.mutex held.
APIRET medium_ioctl(DasdState& s, ULONG function, PVOID pParams, ULONG cbParmLenMax, ULONG* pcbParmLen,
                    PVOID pData, ULONG cbDataLenMax, ULONG* pcbDataLen);
// DosRead / DosWrite on a raw medium handle (sector data from the current
// position). Called with s.mutex held.
APIRET medium_read(DasdState& s, PVOID buf, ULONG cb, ULONG* actual);
APIRET medium_write(DasdState& s, const void* buf, ULONG cb, ULONG* actual);

}  // namespace os2fs
