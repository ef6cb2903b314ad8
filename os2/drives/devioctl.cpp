// DosDevIOCtl category 8 on a drive opened as a device. Lock, unlock,
// removable and redetermine are answered for every drive; geometry and
// track calls go to the raw-medium code (dasd.cpp) for image files
// and block devices and are not supported on directory drives.
#include "os2/drives/dasd.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

using namespace os2fs;

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   ULONG* pcbParmLen, PVOID pData, ULONG cbDataLenMax, ULONG* pcbDataLen) {
    auto s = dasd_of(hDevice);
    if (!s) return ERROR_INVALID_HANDLE;
    if (category != IOCTL_DISK) return ERROR_INVALID_FUNCTION;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->fd < 0) return ERROR_INVALID_HANDLE;
    switch (function) {
        case DSK_LOCKDRIVE:
            // Exclusive between processes and between handles: flock belongs
            // to the open file description.
            if (::flock(s->fd, LOCK_EX | LOCK_NB) != 0)
                return errno == EWOULDBLOCK ? ERROR_DRIVE_LOCKED : from_errno(errno);
            s->locked = true;
            return NO_ERROR;
        case DSK_UNLOCKDRIVE:
            ::flock(s->fd, LOCK_UN);
            s->locked = false;
            return NO_ERROR;
        case DSK_BLOCKREMOVABLE: {
            if (!pData || cbDataLenMax < 1) return ERROR_INVALID_PARAMETER;
            DriveInfo now;
            const DriveInfo& d = query_drive(s->info.number, &now) == NO_ERROR ? now : s->info;
            *static_cast<BYTE*>(pData) = static_cast<BYTE>(drive_fixed(d));
            if (pcbDataLen) *pcbDataLen = 1;
            return NO_ERROR;
        }
        case DSK_REDETERMINEMEDIA:
            if (s->info.kind == DriveKind::Directory) return NO_ERROR;
            return medium_ioctl(*s, function, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax, pcbDataLen);
        default:
            if (s->info.kind == DriveKind::Directory) return ERROR_NOT_SUPPORTED;
            return medium_ioctl(*s, function, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax, pcbDataLen);
    }
}
