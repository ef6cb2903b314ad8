// The one table from host errno values to OS/2 return codes.
#include "os2/fs/fs_internal.h"

#include <cerrno>

namespace os2fs {

// Turns a host errno into the return code the Dos calls hand back, with ctx choosing between
// meanings where one errno can come from a path, a file or an EA operation. It keeps no state and
// does not read errno itself, so callers must save the value before another call can change it.
APIRET from_errno(int err, ErrCtx ctx) {
    switch (err) {
        case 0: return NO_ERROR;
        // In a path context the missing part is taken to be a directory, otherwise the file
        // itself.
        case ENOENT: return ctx == ErrCtx::Path ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EROFS: return ERROR_WRITE_PROTECT;
        // Creating a directory over an existing name is refused as access denied; DosCreateDir
        // passes the path context for this.
        case EEXIST: return ctx == ErrCtx::Path ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ctx == ErrCtx::Ea ? ERROR_EAS_DIDNT_FIT : ERROR_DISK_FULL;
        case E2BIG: return ctx == ErrCtx::Ea ? ERROR_EAS_DIDNT_FIT : ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case EAGAIN: return ERROR_SHARING_VIOLATION;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL:
        case EFAULT: return ERROR_INVALID_PARAMETER;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return ERROR_NOT_READY;
        case EMEDIUMTYPE: return ERROR_NOT_DOS_DISK;
        case EIO: return ERROR_GEN_FAILURE;
        case EINTR: return ERROR_INTERRUPT;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ESPIPE: return ERROR_SEEK;
        case EMLINK: return ERROR_CANNOT_MAKE;
        case ERANGE: return ERROR_BUFFER_OVERFLOW;
        // On Linux ENOTSUP has the same value, so this case covers both.
        case EOPNOTSUPP: return ctx == ErrCtx::Ea ? ERROR_EAS_NOT_SUPPORTED : ERROR_NOT_SUPPORTED;
        case ENODATA: return ctx == ErrCtx::Ea ? ERROR_INVALID_EA_NAME : ERROR_FILE_NOT_FOUND;
        case EDEADLK: return ERROR_LOCK_VIOLATION;
        // An errno without a case still comes back as a failure, never as success.
        default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace os2fs
