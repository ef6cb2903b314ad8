// Raw media (image files, block devices) used through device I/O.
// Geometry, track read, write and format are a later step; until then every
// such call reports that the request is not supported.
#include "os2/dasd.h"

namespace os2fs {

APIRET medium_ioctl(DasdState&, ULONG function, PVOID, ULONG, ULONG*, PVOID, ULONG, ULONG*) {
    if (function == DSK_REDETERMINEMEDIA) return NO_ERROR;
    return ERROR_NOT_SUPPORTED;
}

APIRET medium_read(DasdState&, PVOID, ULONG, ULONG* actual) {
    if (actual) *actual = 0;
    return ERROR_NOT_SUPPORTED;
}

APIRET medium_write(DasdState&, const void*, ULONG, ULONG* actual) {
    if (actual) *actual = 0;
    return ERROR_NOT_SUPPORTED;
}

}  // namespace os2fs
