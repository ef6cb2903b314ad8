// The layer's own calls for a restore that changes no file the user has
// until its replacement is whole: a move within one directory that may
// replace the name it goes to, the permissions of a file made private, and
// room on the disk reserved ahead of the writes.
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"
#include "os2/unix.h"

#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace os2fs {

namespace {

// What may stand under the name a move replaces: a file that is neither
// read-only nor open anywhere, or a host link (replaced itself).
APIRET check_replaceable(const Resolved& to) {
    struct stat own;
    if (::lstat(to.host.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return NO_ERROR;
    if (!S_ISREG(to.st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!(to.st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;  // the read-only attribute
    if (file_in_use(to.host)) return ERROR_SHARING_VIOLATION;
    return NO_ERROR;
}

// Whether the name to may go for a new file: with MOVE_REPLACE what
// check_replaceable allows, with MOVE_REPLACE_LINK only a link that leads
// to nothing in the drive (its own status is all there is).
APIRET may_replace(const Resolved& to, ULONG flags) {
    if (flags & MOVE_REPLACE) return check_replaceable(to);
    if ((flags & MOVE_REPLACE_LINK) && to.link && S_ISLNK(to.st.st_mode)) return NO_ERROR;
    return ERROR_ACCESS_DENIED;
}

// A move that replaces nothing, tried without looking where only the names
// exactly as given can be the two objects (the host refuses a name that
// exists); ERROR_PATH_NOT_FOUND when it has to be done the careful way.
APIRET quick_move(PCSZ from_name, PCSZ to_name, Resolved* from, Resolved* to) {
    if (resolve(from_name, from, RESOLVE_CREATE_UNCHECKED) != NO_ERROR || !from->unchecked) return ERROR_PATH_NOT_FOUND;
    if (resolve(to_name, to, RESOLVE_CREATE_UNCHECKED) != NO_ERROR || !to->unchecked) return ERROR_PATH_NOT_FOUND;
    if (from->drive != to->drive || from->parent != to->parent || is_descriptor(*to) || is_descriptor(*from))
        return ERROR_PATH_NOT_FOUND;
    if (from->drive && from->info.write_protected) return ERROR_WRITE_PROTECT;
    // Directories not looked at: the names are taken in their directory as
    // found inside the drive with no link on the way.
    int dir = AT_FDCWD;
    if (from->dirs_unchecked) {
        dir = open_parent_resolved(*from, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (dir < 0) return ERROR_PATH_NOT_FOUND;
    }
    const bool in_dir = dir != AT_FDCWD;
    const int moved = ::renameat2(dir, (in_dir ? from->last : from->host).c_str(), dir,
                                  (in_dir ? to->last : to->host).c_str(), RENAME_NOREPLACE);
    const int e = errno;
    if (in_dir) ::close(dir);
    if (moved == 0) return NO_ERROR;
    if (e == EEXIST) return ERROR_ACCESS_DENIED;
    return ERROR_PATH_NOT_FOUND;
}

// Names an open unnamed file. Straight from its descriptor where the
// process may (that needs the right to search every directory: root), else
// through /proc/self/fd, which costs a lookup of its own; -1 and errno.
int link_open_file(int fd, const char* path) {
    static std::atomic<bool> from_descriptor{true};
    const bool tried = from_descriptor.load(std::memory_order_relaxed);
    if (tried) {
        if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return -1;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) return -1;
    if (tried) from_descriptor.store(false, std::memory_order_relaxed);
    return 0;
}

// Gives an unnamed file (O_TMPFILE) the name to: where only the name as
// given can be the object and nothing is replaced, at once; else after a
// look, and when it replaces a file, first under a name of its own, then
// over the old one in one step.
APIRET link_into_place(const NewFile& file, PCSZ name, ULONG flags) {
    const bool replace = (flags & MOVE_REPLACE) != 0;
    Resolved to;
    // A name the lookup settled in full (one that may match in another
    // case) is not looked up a second time.
    APIRET rc = resolve(name, &to, replace ? 0u : unsigned{RESOLVE_CREATE_UNCHECKED});
    if (rc == NO_ERROR && to.unchecked) {
        if (to.parent == file.parent && !is_descriptor(to)) {
            if (link_open_file(file.fd, to.host.c_str()) == 0) return NO_ERROR;
            if (errno == EEXIST && !(flags & MOVE_REPLACE_LINK)) return ERROR_ACCESS_DENIED;
        }
        rc = resolve(name, &to);
    }
    if (rc) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    if (to.drive != file.drive || to.parent != file.parent) return ERROR_NOT_SAME_DEVICE;
    if (to.drive && to.info.write_protected) return ERROR_WRITE_PROTECT;
    if (to.is_root || is_descriptor(to)) return ERROR_ACCESS_DENIED;
    if (to.exists)
        if (APIRET rc = may_replace(to, flags)) return rc;
    const std::string& first = to.exists ? file.host : to.host;
    if (link_open_file(file.fd, first.c_str()) != 0)
        return from_errno(errno, ErrCtx::Path);
    if (to.exists && ::rename(first.c_str(), to.host.c_str()) != 0) {
        const int e = errno;
        ::unlink(first.c_str());
        return from_errno(e, ErrCtx::Path);
    }
    return NO_ERROR;
}

}  // namespace

}  // namespace os2fs

using namespace os2fs;

APIRET DosMoveFile(PCSZ pszFrom, PCSZ pszTo, ULONG flags) {
    if (!pszFrom || !pszTo) return ERROR_INVALID_PARAMETER;
    const bool replace = (flags & MOVE_REPLACE) != 0;
    Resolved from, to;
    if (!replace) {
        if (APIRET rc = quick_move(pszFrom, pszTo, &from, &to)) {
            if (rc != ERROR_PATH_NOT_FOUND && !(rc == ERROR_ACCESS_DENIED && (flags & MOVE_REPLACE_LINK))) return rc;
        } else {
            return NO_ERROR;
        }
    }
    if (APIRET rc = resolve(pszFrom, &from)) return rc == ERROR_NOT_DOS_DISK ? fat_move_file(pszFrom, pszTo, replace) : rc;
    if (APIRET rc = resolve(pszTo, &to)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    if (from.drive != to.drive || from.parent != to.parent) return ERROR_NOT_SAME_DEVICE;
    if (from.drive && from.info.write_protected) return ERROR_WRITE_PROTECT;
    if (from.is_root || !from.exists || is_descriptor(from)) return ERROR_FILE_NOT_FOUND;
    if (!S_ISREG(from.st.st_mode)) return ERROR_ACCESS_DENIED;
    if (to.is_root || is_descriptor(to)) return ERROR_ACCESS_DENIED;
    if (to.exists)
        if (APIRET rc = may_replace(to, flags)) return rc;
    if (from.host == to.host) return NO_ERROR;
    // Without MOVE_REPLACE a name that appeared since the look above is
    // still never replaced (a link allowed by MOVE_REPLACE_LINK is).
    const unsigned how = replace || to.exists ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), how) != 0)
        return from_errno(errno, ErrCtx::Path);
    return NO_ERROR;
}

APIRET DosCloseNewFile(HFILE hFile, PCSZ pszName, ULONG flags) {
    NewFile file;
    if (APIRET rc = take_new_file(hFile, &file)) return rc;
    if (!file.unnamed) {
        if (pszName == nullptr) return DosDelete(file.private_name.c_str());
        const APIRET rc = DosMoveFile(file.private_name.c_str(), pszName, flags);
        if (rc != NO_ERROR) DosDelete(file.private_name.c_str());
        return rc;
    }
    const APIRET rc = pszName == nullptr ? NO_ERROR : link_into_place(file, pszName, flags);
    ::close(file.fd);  // without a name the file is gone
    return rc;
}

APIRET DosPublishFile(HFILE hFile) {
    HandleRef ref;
    if (APIRET rc = handle_ref(hFile, &ref)) return rc;
    if (ref.fat) return NO_ERROR;
    if (ref.dasd) return ERROR_INVALID_HANDLE;
    if (ref.unnamed) return NO_ERROR;  // made with these permissions
    if (::fchmod(ref.fd, 0666 & ~static_cast<mode_t>(UnixCreationMask())) != 0) return from_errno(errno);
    return NO_ERROR;
}

APIRET DosReserveSpace(HFILE hFile, LONGLONG offset, LONGLONG length) {
    if (offset < 0 || length < 0) return ERROR_INVALID_PARAMETER;
    HandleRef ref;
    if (APIRET rc = handle_ref(hFile, &ref)) return rc;
    if (ref.dasd) return ERROR_INVALID_HANDLE;
    if (!ref.can_write && !ref.fat) return ERROR_ACCESS_DENIED;
    if (ref.fat || ref.has_capacity || length == 0) return NO_ERROR;
    if (::fallocate(ref.fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return NO_ERROR;
    if (errno == ENOSPC || errno == EDQUOT) return ERROR_DISK_FULL;
    return NO_ERROR;  // the file system keeps no reservations: the writes find out
}
