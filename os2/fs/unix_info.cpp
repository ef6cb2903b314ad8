// The Linux side of host objects (os2/unix.h): type, mode, owner and group,
// and symbolic links, read and set without following a link.
#include "os2/codepage.h"
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"
#include "os2/unix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace os2fs {

// The link test comes first, and whatever is neither link nor directory, a device or pipe
// included, counts as UNIX_FILE. The mask drops the type bits and keeps permissions, set-id and
// sticky bits: 0100755 becomes 0755.
void unix_info_of(const struct stat& st, UNIXINFO* info) {
    info->type = S_ISLNK(st.st_mode) ? UNIX_LINK : S_ISDIR(st.st_mode) ? UNIX_DIRECTORY : UNIX_FILE;
    info->mode = st.st_mode & 07777;
    info->uid = st.st_uid;
    info->gid = st.st_gid;
}

namespace {

// The host name of an existing object on a host drive (never a FAT volume).
APIRET host_of(PCSZ name, std::string* host, bool must_exist = true) {
    Resolved r;
    // ERROR_NOT_DOS_DISK is also what a FAT name gives here, and such a name has no host path to
    // hand back.
    if (APIRET rc = resolve(name, &r)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SUPPORTED : rc;
    if (is_descriptor(r)) return ERROR_FILE_NOT_FOUND;
    if (must_exist && !r.exists) return ERROR_FILE_NOT_FOUND;
    // A caller that passes must_exist as false is about to create the name, so the drive has to
    // accept writes.
    if (r.drive && r.info.write_protected && !must_exist) return ERROR_WRITE_PROTECT;
    *host = r.host;
    return NO_ERROR;
}

// Lends the host descriptor behind a handle. It still belongs to the handle, so callers must not
// close it.
APIRET fd_of(HFILE file, int* fd) {
    if (fat_file_of(file)) return ERROR_NOT_SUPPORTED;
    HandleRef ref;
    if (APIRET rc = handle_ref(file, &ref)) return rc;
    if (ref.dasd) return ERROR_INVALID_HANDLE;
    *fd = ref.fd;
    return NO_ERROR;
}

}  // namespace

}  // namespace os2fs

using namespace os2fs;

APIRET UnixQueryPathInfo(PCSZ name, UNIXINFO* info) {
    std::string host;
    if (APIRET rc = host_of(name, &host)) return rc;
    struct stat st;
    // With stat instead, a link would be reported as its target and UNIX_LINK could never come
    // out.
    if (::lstat(host.c_str(), &st) != 0) return from_errno(errno, ErrCtx::Path);
    unix_info_of(st, info);
    return NO_ERROR;
}

APIRET UnixQueryFileInfo(HFILE file, UNIXINFO* info) {
    int fd = -1;
    if (APIRET rc = fd_of(file, &fd)) return rc;
    struct stat st;
    if (::fstat(fd, &st) != 0) return from_errno(errno);
    unix_info_of(st, info);
    return NO_ERROR;
}

APIRET UnixSetPathInfo(PCSZ name, const UNIXINFO* info, ULONG flags) {
    std::string host;
    if (APIRET rc = host_of(name, &host)) return rc;
    // Owner goes before mode because a change of owner may clear the set-id bits: 04755 can drop
    // to 0755, and the mode step then puts 04755 back. If that later step fails, the new owner
    // stays.
    if ((flags & UNIX_SET_OWNER) && ::fchownat(AT_FDCWD, host.c_str(), info->uid, info->gid, AT_SYMLINK_NOFOLLOW) != 0)
        return from_errno(errno, ErrCtx::Path);
    if (flags & UNIX_SET_MODE) {
        // Opened without following, so a link put there meanwhile is not
        // what takes the mode.
        const int fd = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return from_errno(errno, ErrCtx::Path);
        struct stat st;
        int r = ::fstat(fd, &st);
        // A link is passed over with r still 0, so asking for a mode on one succeeds and changes
        // nothing.
        if (r == 0 && !S_ISLNK(st.st_mode)) {
            // fchmod refuses an O_PATH descriptor. The /proc entry leads to the very inode opened
            // above, whatever the name points to by now.
            const std::string via = "/proc/self/fd/" + std::to_string(fd);
            r = ::chmod(via.c_str(), info->mode & 07777);
        }
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (r != 0) return from_errno(err, ErrCtx::Path);
    }
    return NO_ERROR;
}

APIRET UnixSetFileInfo(HFILE file, const UNIXINFO* info, ULONG flags) {
    int fd = -1;
    if (APIRET rc = fd_of(file, &fd)) return rc;
    // What the file has already is left as it is: a change of owner or
    // mode is a journalled write of the inode, on every file a restore makes.
    struct stat st;
    if (::fstat(fd, &st) != 0) return from_errno(errno);
    const bool owner_differs = st.st_uid != info->uid || st.st_gid != info->gid;
    if ((flags & UNIX_SET_OWNER) && owner_differs) {
        if (::fchown(fd, info->uid, info->gid) != 0) return from_errno(errno);
        if (::fstat(fd, &st) != 0) return from_errno(errno);  // a new owner may clear the set-id bits
    }
    const mode_t wanted = static_cast<mode_t>(info->mode & 07777);
    // Compares with the status as read after any change of owner: if fchown cut 04755 to 0755, the
    // difference shows here and the bits are restored.
    if ((flags & UNIX_SET_MODE) && (st.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0)
        return from_errno(errno);
    return NO_ERROR;
}

APIRET UnixReadLink(PCSZ name, char* target, ULONG size, ULONG* length) {
    std::string host;
    if (APIRET rc = host_of(name, &host)) return rc;
    const ssize_t n = ::readlink(host.c_str(), target, size);
    // EINVAL is how readlink says that the object is not a link.
    if (n < 0) return errno == EINVAL ? ERROR_ACCESS_DENIED : from_errno(errno, ErrCtx::Path);
    // readlink cuts a long target silently, so a full buffer counts as too small: a target of 10
    // bytes needs size 11. No terminating null is added; the caller goes by *length.
    if (static_cast<ULONG>(n) >= size) return ERROR_BUFFER_OVERFLOW;
    *length = static_cast<ULONG>(n);
    return NO_ERROR;
}

APIRET UnixCreateLink(PCSZ name, const char* target, ULONG length, bool replace) {
    std::string host;
    if (APIRET rc = host_of(name, &host, false)) return rc;
    const std::string text(target, length);
    if (!replace) {
        if (::symlink(text.c_str(), host.c_str()) != 0)
            return errno == EEXIST ? ERROR_FILE_EXISTS : from_errno(errno, ErrCtx::Path);
        return NO_ERROR;
    }
    // The new link is made in the same directory and renamed over the old name, so the name is
    // never missing in between. The process number keeps processes apart, and the unlink clears a
    // leftover that would make symlink fail.
    const std::string beside = host + ".zarn-link-" + std::to_string(::getpid());
    ::unlink(beside.c_str());
    if (::symlink(text.c_str(), beside.c_str()) != 0) return from_errno(errno, ErrCtx::Path);
    if (::rename(beside.c_str(), host.c_str()) != 0) {
        const int err = errno;
        ::unlink(beside.c_str());
        // rename gives EISDIR when a directory holds the name; it is reported as a name already
        // taken.
        return from_errno(err == EISDIR ? EEXIST : err, ErrCtx::Path);
    }
    return NO_ERROR;
}

// Spells a full name as the host does, by rebuilding it from the resolved path: with root /r and
// host /r/Docs/A, c:\docs\a becomes c:\Docs\A. The drive letter stays as given.
APIRET UnixQueryHostCase(PCSZ name, PSZ out, ULONG size) {
    const std::string_view given(name ? name : "");
    if (given.size() < 3 || given[1] != ':' || (given[2] != '\\' && given[2] != '/')) return ERROR_NOT_SUPPORTED;
    Resolved r;
    if (APIRET rc = resolve(name, &r)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SUPPORTED : rc;
    if (!r.exists || is_descriptor(r)) return ERROR_FILE_NOT_FOUND;
    if (r.host.compare(0, r.root.size(), r.root) != 0) return ERROR_NOT_SUPPORTED;
    std::string shown(given.substr(0, 2));
    // Slashes are skipped before each component, so it does not matter whether the root ends in
    // one.
    std::size_t at = r.root.size();
    while (at < r.host.size()) {
        while (at < r.host.size() && r.host[at] == '/') ++at;
        if (at == r.host.size()) break;
        std::size_t end = r.host.find('/', at);
        if (end == std::string::npos) end = r.host.size();
        shown += '\\';
        shown += host_name_to_cp437(r.host.substr(at, end - at));
        at = end;
    }
    // Nothing followed the root, so the bare drive gets its backslash.
    if (shown.size() == 2) shown += '\\';
    if (shown.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(out, shown.c_str(), shown.size() + 1);
    return NO_ERROR;
}
