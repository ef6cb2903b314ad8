// Files: the handle table, DosOpen with OS/2 actions and sharing modes
// (open-file-description locks, so they hold between the suite's
// processes), read, write, position, size, delete, directories.
#include "os2/drives/dasd.h"
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"
#include "os2/fs/spare_files.h"
#include "os2/fs/share_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace os2fs {

namespace {

// Initial sizes from which DosOpen reserves the space (fallocate).
constexpr ULONG RESERVE_FROM = 1u << 20;

struct FileObj {
    int fd = -1;
    std::string host;
    int drive = 0;
    std::string root;
    std::shared_ptr<const RootDir> root_dir;  // host was opened inside it
    bool has_capacity = false;
    std::uint64_t capacity = 0;
    bool can_read = false;
    bool can_write = false;
    bool write_through = false;
    // Opened for sequential access: written data is sent on to the disk in
    // the background every WRITE_BEHIND bytes, so that a later flush (the
    // end of a backup disk) finds little left to do. Used by one thread at a
    // time, like the handle.
    bool write_behind = false;
    off_t behind_from = 0;
    std::uint64_t behind_pending = 0;
    bool standard = false;  // 0, 1, 2: the process's standard handles
    // attribute_records_written() when this handle made the file without
    // an attribute record; the file still has none while the count stays.
    std::uint64_t no_record_since = UINT64_MAX;
    // The initial size of a file this handle made (or emptied), not yet
    // given to the host: a restore writes the whole file at once, and
    // the size then needs no call of its own. Written data counts while
    // the handle has done nothing but write from the start; any other use
    // of the handle sets the size first (settle_size).
    std::atomic<off_t> size_due{0};
    std::atomic<off_t> written_from_start{0};
    std::shared_ptr<DasdState> dasd;
    std::shared_ptr<FatFile> fat;  // a file on a FAT image (fd is -1)
    // Made with OPEN_FLAGS_PRIVATE: the name it was made under, and on a
    // host directory, when the file system allows, no name at all yet
    // (O_TMPFILE in parent: a kill while it is written leaves nothing).
    std::string private_name;
    bool unnamed = false;
    std::string parent;
};

std::mutex g_mutex;
// Never destroyed: threads may still use it while the process ends.
std::map<HFILE, std::shared_ptr<FileObj>>& g_handles = *new std::map<HFILE, std::shared_ptr<FileObj>>;
HFILE g_next = 16;

std::shared_ptr<FileObj> standard_handle(HFILE h) {
    static std::shared_ptr<FileObj>* std_objs = new std::shared_ptr<FileObj>[3]{
        [] { auto o = std::make_shared<FileObj>(); o->fd = 0; o->can_read = true; o->standard = true; return o; }(),
        [] { auto o = std::make_shared<FileObj>(); o->fd = 1; o->can_write = true; o->standard = true; return o; }(),
        [] { auto o = std::make_shared<FileObj>(); o->fd = 2; o->can_write = true; o->standard = true; return o; }(),
    };
    return std_objs[h];
}

// Gives the host the initial size still due (when the writes so far have
// not reached it). Failure is noted as the host reports it.
int settle_size(FileObj& f) {
    const off_t due = f.size_due.exchange(0, std::memory_order_acq_rel);
    if (due <= f.written_from_start.load(std::memory_order_acquire)) return 0;
    return ::ftruncate(f.fd, due);
}

// The handle's object as it is for anything but a write: its initial size
// given to the host.
std::shared_ptr<FileObj> get_unsettled(HFILE h) {
    if (h <= 2) return standard_handle(h);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_handles.find(h);
    return it == g_handles.end() ? nullptr : it->second;
}

std::shared_ptr<FileObj> get(HFILE h) {
    auto f = get_unsettled(h);
    if (f && f->size_due.load(std::memory_order_acquire) != 0) settle_size(*f);
    return f;
}

HFILE add(std::shared_ptr<FileObj> obj) {
    std::lock_guard<std::mutex> lock(g_mutex);
    while (g_handles.count(g_next) || g_next <= 2) ++g_next;
    HFILE h = g_next++;
    g_handles[h] = std::move(obj);
    return h;
}

// Space check for a virtual floppy: the file grows from old_size to
// new_size bytes.
APIRET check_capacity(const FileObj& f, std::uint64_t old_size, std::uint64_t new_size) {
    if (!f.has_capacity || new_size <= old_size) return NO_ERROR;
    std::uint64_t delta = round512(new_size) - round512(old_size);
    if (delta == 0) return NO_ERROR;
    std::uint64_t used = medium_used_bytes(f.root);
    if (used + delta > f.capacity) return ERROR_DISK_FULL;
    return NO_ERROR;
}

void drop_cache(int fd) {
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

APIRET open_dasd(PCSZ name, HFILE* phf, ULONG* pulAction, ULONG fsOpenFlags, ULONG fsOpenMode) {
    std::string_view s(name);
    if (s.size() != 2 || s[1] != ':') return ERROR_INVALID_NAME;
    char l = s[0];
    if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 32);
    if (l < 'A' || l > 'Z') return ERROR_INVALID_DRIVE;
    if ((fsOpenFlags & 0x0F) != OPEN_ACTION_OPEN_IF_EXISTS) return ERROR_INVALID_PARAMETER;
    ULONG access = fsOpenMode & 7;
    if (access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
    auto st = std::make_shared<DasdState>();
    if (APIRET rc = query_drive(l - 'A' + 1, &st->info)) return rc;
    if (st->info.kind == DriveKind::Directory) {
        st->fd = ::open(st->info.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (st->fd < 0) return errno == ENOENT ? ERROR_NOT_READY : from_errno(errno);
    } else {
        if (access != OPEN_ACCESS_READONLY) {
            st->fd = ::open(st->info.root.c_str(), O_RDWR | O_CLOEXEC);
            st->writable = st->fd >= 0;
        }
        if (st->fd < 0) st->fd = ::open(st->info.root.c_str(), O_RDONLY | O_CLOEXEC);
        if (st->fd < 0) return errno == ENOENT ? ERROR_NOT_READY : from_errno(errno);
    }
    auto obj = std::make_shared<FileObj>();
    obj->fd = st->fd;
    obj->host = st->info.root;
    obj->drive = st->info.number;
    obj->can_read = true;
    obj->can_write = access != OPEN_ACCESS_READONLY;
    obj->dasd = st;
    *phf = add(obj);
    if (pulAction) *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

// Opens a host file. Write-only handles are opened for reading too where
// possible: the sharing records are shared locks, which need a readable
// descriptor. DosRead on such a handle is still refused.
int open_host(const Resolved& r, const std::string& host, int flags, ULONG access, mode_t mode, bool* readable) {
    int fd = open_resolved(r, host, flags | (access == OPEN_ACCESS_READONLY ? O_RDONLY : O_RDWR), mode);
    *readable = fd >= 0;
    if (fd < 0 && access == OPEN_ACCESS_WRITEONLY && errno == EACCES) fd = open_resolved(r, host, flags | O_WRONLY, mode);
    return fd;
}

// A new file of OPEN_FLAGS_PRIVATE: without a name in the directory where
// the file system allows (and the drive counts no capacity, which looks at
// the names), else under its own name, exclusively.
int create_private(const Resolved& r, int flags, ULONG access, bool* readable, bool* unnamed) {
    *unnamed = false;
    if (!(r.drive && r.info.has_capacity)) {
        // No other process can reach a file without a name, so it is made
        // with the permissions of an ordinary create at once (the umask
        // applies): a caller that wants no others needs no second call.
        const int unnamed_flags = flags | O_TMPFILE | O_RDWR;
        int fd = take_spare_file(r, unnamed_flags);
        if (fd < 0) fd = open_parent_resolved(r, unnamed_flags, 0666);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
            if (fd >= 0) keep_spare_files(r, unnamed_flags);
            *unnamed = *readable = fd >= 0;
            return fd;
        }
    }
    return open_host(r, r.host, flags | O_CREAT | O_EXCL, access, 0600, readable);
}

bool is_cwd_somewhere(const std::string& host) {
    char cwd[PATH_MAX], target[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd) || !::realpath(host.c_str(), target)) return false;
    std::string c = cwd, t = target;
    return c == t || (c.size() > t.size() && c.compare(0, t.size(), t) == 0 && c[t.size()] == '/');
}

}  // namespace

APIRET handle_ref(HFILE h, HandleRef* out) {
    auto f = get(h);
    if (!f) return ERROR_INVALID_HANDLE;
    out->fd = f->fd;
    out->host = f->host;
    out->drive = f->drive;
    out->dasd = f->dasd != nullptr;
    out->record_absent = f->no_record_since == attribute_records_written();
    out->root_dir = f->root_dir;
    out->can_write = f->can_write;
    out->has_capacity = f->has_capacity;
    out->fat = f->fat != nullptr;
    out->unnamed = f->unnamed;
    if (f->standard) return ERROR_INVALID_HANDLE;
    return NO_ERROR;
}

std::shared_ptr<DasdState> dasd_of(HFILE h) {
    auto f = get(h);
    return f ? f->dasd : nullptr;
}

std::shared_ptr<FatFile> fat_file_of(HFILE h) {
    auto f = get(h);
    return f ? f->fat : nullptr;
}

bool file_in_use(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool used = share_records_held(fd, SHARE_BASE);
    ::close(fd);
    return used;
}

}  // namespace os2fs

namespace os2fs {

namespace {

// What a DosOpen call asks, its fields checked.
struct OpenRequest {
    ULONG access = 0;
    ULONG share = 0;
    ULONG if_exists = 0;
    ULONG if_new = 0;
    bool exclusive = false;     // fail if it exists, create if new
    bool private_file = false;  // OPEN_FLAGS_PRIVATE on an exclusive create
    int flags = 0;              // the host open flags every attempt takes
};

// What the open found and made so far.
struct OpenState {
    Resolved r;
    int fd = -1;
    bool readable_fd = false;
    bool unnamed = false;
    bool made = false;  // the open makes a new file (it is a regular one)
    ULONG action = FILE_CREATED;
    std::string opened;  // the host path of the file the handle holds
};

APIRET check_request(ULONG fsOpenFlags, ULONG fsOpenMode, OpenRequest* q) {
    q->access = fsOpenMode & 7;
    if (q->access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
    q->share = fsOpenMode & 0x70;
    if (q->share == 0) q->share = OPEN_SHARE_DENYNONE;
    if (q->share > OPEN_SHARE_DENYNONE) return ERROR_INVALID_ACCESS;
    q->if_exists = fsOpenFlags & 0x0F;
    q->if_new = fsOpenFlags & 0xF0;
    if (q->if_exists > OPEN_ACTION_REPLACE_IF_EXISTS || (q->if_new != 0 && q->if_new != OPEN_ACTION_CREATE_IF_NEW))
        return ERROR_INVALID_PARAMETER;
    if (q->if_exists == OPEN_ACTION_FAIL_IF_EXISTS && q->if_new == OPEN_ACTION_FAIL_IF_NEW)
        return ERROR_INVALID_PARAMETER;
    q->exclusive = q->if_exists == OPEN_ACTION_FAIL_IF_EXISTS && q->if_new == OPEN_ACTION_CREATE_IF_NEW;
    q->private_file = (fsOpenMode & OPEN_FLAGS_PRIVATE) != 0 && q->exclusive;
    q->flags = O_CLOEXEC | O_NOCTTY;
    if (fsOpenMode & OPEN_FLAGS_WRITE_THROUGH) q->flags |= O_DSYNC;
    return NO_ERROR;
}

// A create that must not find the file, tried at once where only the name
// as given could be that file. Anything unexpected resolves the name again
// to be looked at properly (with its directories when the open met a link
// on the way, ELOOP).
APIRET try_create_at_once(PCSZ name, const OpenRequest& q, OpenState& s) {
    Resolved& r = s.r;
    s.fd = q.private_file ? create_private(r, q.flags, q.access, &s.readable_fd, &s.unnamed)
                          : open_host(r, r.host, q.flags | O_CREAT | O_EXCL, q.access, 0666, &s.readable_fd);
    if (s.fd >= 0) {
        s.opened = r.host;
        return NO_ERROR;
    }
    const int e = errno;
    if (e != EEXIST && e != ENOENT && e != ENOTDIR && e != ELOOP) return from_errno(e, ErrCtx::Generic);
    if (APIRET rc = resolve(name, &r, e == ELOOP ? 0u : unsigned{RESOLVE_CALLER_CONFINES})) return rc;
    if (e == EEXIST && r.dirs_unchecked) {
        // The open found the name through directories without a link.
        r.dirs_unchecked = false;
        if (r.exists && !r.link) note_inside(*r.root_dir, r.host, r.name_dev, r.name_ino);
    }
    return NO_ERROR;
}

// What the OS/2 actions say of the name as resolved: FILE_EXISTED,
// FILE_TRUNCATED or FILE_CREATED in s.action, or the error.
APIRET choose_action(const OpenRequest& q, OpenState& s, bool exists, bool hidden_descriptor) {
    const Resolved& r = s.r;
    const bool writes = q.access != OPEN_ACCESS_READONLY ||
                        (exists ? q.if_exists == OPEN_ACTION_REPLACE_IF_EXISTS : q.if_new == OPEN_ACTION_CREATE_IF_NEW);
    if (r.drive && r.info.write_protected && writes) return ERROR_WRITE_PROTECT;
    if (!exists) {
        // As on OS/2: a missing file with fail-if-new is a failed open, not
        // "file not found" (a missing directory on the way still gives 3).
        if (q.if_new != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
        if (hidden_descriptor) return ERROR_ACCESS_DENIED;
        s.action = FILE_CREATED;
        return NO_ERROR;
    }
    if (q.if_exists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    s.action = q.if_exists == OPEN_ACTION_REPLACE_IF_EXISTS ? FILE_TRUNCATED : FILE_EXISTED;
    if (s.action == FILE_TRUNCATED && !(r.st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
    if (q.access != OPEN_ACCESS_READONLY && !(r.st.st_mode & S_IWUSR) && S_ISREG(r.st.st_mode))
        return ERROR_ACCESS_DENIED;  // the read-only attribute
    return NO_ERROR;
}

// Opens the name as resolved: what it is decides what the open does. A
// link as last component is followed (inside the drive) to open what it
// leads to; replacing the name replaces the link itself.
APIRET open_as_resolved(const OpenRequest& q, OpenState& s) {
    const Resolved& r = s.r;
    if (r.is_root) return ERROR_ACCESS_DENIED;
    const bool hidden_descriptor = is_descriptor(r);
    const bool exists = r.exists && !hidden_descriptor;
    if (exists && S_ISDIR(r.st.st_mode)) return ERROR_ACCESS_DENIED;
    const bool replace_link = exists && r.link && q.if_exists == OPEN_ACTION_REPLACE_IF_EXISTS;
    if (exists && !replace_link && (S_ISFIFO(r.st.st_mode) || S_ISSOCK(r.st.st_mode) || S_ISLNK(r.st.st_mode)))
        return ERROR_ACCESS_DENIED;
    if (APIRET rc = choose_action(q, s, exists, hidden_descriptor)) return rc;

    int how = q.flags;
    s.opened = r.host;
    s.made = replace_link || s.action == FILE_CREATED;
    if (replace_link) {
        // The link goes, a new file takes its name; what it led to stays
        // as it is.
        if (r.dirs_unchecked) return ERROR_ACCESS_DENIED;  // looked at again first
        if (::unlink(r.host.c_str()) != 0) return from_errno(errno);
        how |= O_CREAT | O_EXCL;
    } else if (s.action == FILE_CREATED) {
        how |= O_CREAT | O_EXCL;
    } else if (s.action == FILE_TRUNCATED) {
        how |= O_NOFOLLOW;  // never the file a link put here meanwhile leads to
    } else {
        s.opened = followed(r);
    }
    if (s.action == FILE_CREATED && q.private_file)
        s.fd = create_private(r, q.flags, q.access, &s.readable_fd, &s.unnamed);
    else
        s.fd = open_host(r, s.opened, how, q.access, 0666, &s.readable_fd);
    if (s.fd < 0) {
        const int e = errno;
        if (e == EEXIST) return ERROR_OPEN_FAILED;
        return from_errno(e, ErrCtx::Generic);
    }
    // Opened without a link on the way: the name leads inside the drive.
    if (r.root_dir && exists && !r.link) note_inside(*r.root_dir, r.host, r.name_dev, r.name_ino);
    return NO_ERROR;
}

// Opens until an answer stands: one that may have come through a link on
// the way counts only once the directories have been looked at.
APIRET open_looked_at(PCSZ name, const OpenRequest& q, OpenState& s) {
    while (s.fd < 0) {
        const APIRET rc = open_as_resolved(q, s);
        if (rc == NO_ERROR) break;
        if (!s.r.dirs_unchecked) return rc;
        if (APIRET rrc = resolve(name, &s.r)) return rrc;
    }
    return NO_ERROR;
}

// Takes back an open that fails after the host open: the descriptor goes,
// and a file the open created under its name with it.
APIRET undo_open(APIRET rc, int fd, ULONG action, bool unnamed, const std::string& host) {
    ::close(fd);
    if (action == FILE_CREATED && !unnamed) ::unlink(host.c_str());
    return rc;
}

// Sharing: records what this open does and denies, then looks for another
// open that conflicts; on a conflict the open is undone.
APIRET take_sharing(const OpenRequest& q, OpenState& s) {
    const bool reads = q.access != OPEN_ACCESS_WRITEONLY;
    const bool writes = q.access != OPEN_ACCESS_READONLY;
    const bool deny_read = q.share == OPEN_SHARE_DENYREADWRITE || q.share == OPEN_SHARE_DENYREAD;
    const bool deny_write = q.share == OPEN_SHARE_DENYREADWRITE || q.share == OPEN_SHARE_DENYWRITE;
    const bool regular = s.made || S_ISREG(s.r.st.st_mode);
    // A file without a name cannot be opened by another process: nothing
    // to share with until it has one, and then its handle is closed.
    const bool lockable = regular && s.readable_fd && !s.unnamed;
    if (lockable && !take_share_records(s.fd, SHARE_BASE, reads, writes, deny_read, deny_write))
        return undo_open(ERROR_SHARING_VIOLATION, s.fd, s.action, s.unnamed, s.opened);
    return NO_ERROR;
}

std::shared_ptr<FileObj> file_object(PCSZ name, ULONG fsOpenMode, const OpenRequest& q, OpenState& s) {
    auto obj = std::make_shared<FileObj>();
    obj->fd = s.fd;
    obj->host = std::move(s.opened);
    obj->drive = s.r.drive;
    obj->root = std::move(s.r.root);
    obj->root_dir = std::move(s.r.root_dir);
    obj->has_capacity = s.r.drive && s.r.info.has_capacity;
    obj->capacity = s.r.info.capacity;
    obj->can_read = q.access != OPEN_ACCESS_WRITEONLY;
    obj->can_write = q.access != OPEN_ACCESS_READONLY;
    obj->write_through = (fsOpenMode & (OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_NO_CACHE)) != 0;
    obj->write_behind = obj->can_write && !obj->write_through && (fsOpenMode & OPEN_FLAGS_SEQUENTIAL) != 0;
    if (q.private_file) {
        obj->private_name = name;
        obj->unnamed = s.unnamed;
        obj->parent = s.r.parent;
    }
    return obj;
}

// The initial size asked for: reserved at once (a full disk gives 112 now,
// not after gigabytes) for files of some size; reserving a few bytes costs
// more than it saves, their space is found at the first write. Small sizes
// on a host directory wait for the writes that usually cover them.
APIRET give_initial_size(FileObj& obj, ULONG cbFile, ULONG ulAttribute) {
    if (APIRET rc = check_capacity(obj, 0, cbFile)) return rc;
    const bool reserve = !obj.has_capacity && cbFile >= RESERVE_FROM;
    const int frc = reserve ? ::fallocate(obj.fd, 0, 0, cbFile) : -1;
    if (frc == 0) return NO_ERROR;
    if (reserve && (errno == ENOSPC || errno == EDQUOT)) return ERROR_DISK_FULL;
    if (!reserve && !obj.has_capacity && (ulAttribute & (FILE_HIDDEN | FILE_SYSTEM)) == 0)
        obj.size_due.store(static_cast<off_t>(cbFile), std::memory_order_release);
    else if (::ftruncate(obj.fd, cbFile) != 0)
        return from_errno(errno);
    return NO_ERROR;
}

// New content: the initial size, the attributes given, the EAs given.
APIRET give_new_content(FileObj& obj, ULONG action, ULONG cbFile, ULONG ulAttribute, EAOP2* peaop2,
                        std::uint64_t records_before) {
    if (action == FILE_TRUNCATED && ::ftruncate(obj.fd, 0) != 0) return from_errno(errno);
    if (cbFile)
        if (APIRET rc = give_initial_size(obj, cbFile, ulAttribute)) return rc;
    const ULONG attr = (ulAttribute & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM)) | FILE_ARCHIVED;
    if (action == FILE_TRUNCATED || attr != FILE_ARCHIVED) set_attributes(obj.host, obj.fd, attr);
    if (action == FILE_CREATED && attr == FILE_ARCHIVED) obj.no_record_since = records_before;
    if (peaop2 && peaop2->fpFEA2List)
        if (APIRET rc = ea_set_list(obj.host, obj.fd, peaop2->fpFEA2List, &peaop2->oError)) return rc;
    return NO_ERROR;
}

APIRET open_on_fat(PCSZ name, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
                   ULONG fsOpenMode, EAOP2* peaop2) {
    auto obj = std::make_shared<FileObj>();
    if (APIRET rc = fat_open(name, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, peaop2, &obj->fat, pulAction))
        return rc;
    if (fsOpenMode & OPEN_FLAGS_PRIVATE) obj->private_name = name;
    *phf = add(obj);
    return NO_ERROR;
}

}  // namespace

}  // namespace os2fs

using namespace os2fs;

APIRET DosOpen(PCSZ pszFileName, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, EAOP2* peaop2) {
    if (!pszFileName || !phf) return ERROR_INVALID_PARAMETER;
    *phf = 0;
    if (pulAction) *pulAction = 0;
    if (fsOpenMode & OPEN_FLAGS_DASD) return open_dasd(pszFileName, phf, pulAction, fsOpenFlags, fsOpenMode);
    OpenRequest q;
    if (APIRET rc = check_request(fsOpenFlags, fsOpenMode, &q)) return rc;

    const std::uint64_t records_before = attribute_records_written();
    OpenState s;
    s.made = q.exclusive;
    if (APIRET rc = resolve(pszFileName, &s.r,
                            RESOLVE_CALLER_CONFINES | (q.exclusive ? unsigned{RESOLVE_CREATE_UNCHECKED} : 0u))) {
        if (rc != ERROR_NOT_DOS_DISK) return rc;
        return open_on_fat(pszFileName, phf, pulAction, cbFile, ulAttribute, fsOpenFlags, fsOpenMode, peaop2);
    }
    if (s.r.unchecked)
        if (APIRET rc = try_create_at_once(pszFileName, q, s)) return rc;
    if (APIRET rc = open_looked_at(pszFileName, q, s)) return rc;
    if (APIRET rc = take_sharing(q, s)) return rc;

    const ULONG action = s.action;
    const bool unnamed = s.unnamed;
    std::shared_ptr<FileObj> obj = file_object(pszFileName, fsOpenMode, q, s);
    if (action != FILE_EXISTED) {
        if (APIRET rc = give_new_content(*obj, action, cbFile, ulAttribute, peaop2, records_before))
            return undo_open(rc, obj->fd, action, unnamed, obj->host);
    }
    *phf = add(obj);
    if (pulAction) *pulAction = action;
    return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
    if (hFile <= 2) return NO_ERROR;
    std::shared_ptr<FileObj> f;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_handles.find(hFile);
        if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
        f = std::move(it->second);
        g_handles.erase(it);
    }
    if (f->dasd) {
        std::lock_guard<std::mutex> lock(f->dasd->mutex);
        ::close(f->dasd->fd);
        f->dasd->fd = -1;
        return NO_ERROR;
    }
    if (f->fat) return fat_close(*f->fat);
    settle_size(*f);
    if (f->write_through && f->can_write) drop_cache(f->fd);
    ::close(f->fd);
    return NO_ERROR;
}

namespace os2fs {

APIRET take_new_file(HFILE h, NewFile* out) {
    std::shared_ptr<FileObj> f;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_handles.find(h);
        if (it == g_handles.end() || it->second->private_name.empty()) return ERROR_INVALID_HANDLE;
        f = std::move(it->second);
        g_handles.erase(it);
    }
    out->private_name = f->private_name;
    out->unnamed = f->unnamed;
    out->host = f->host;
    out->parent = f->parent;
    out->drive = f->drive;
    out->fd = -1;
    if (f->fat) return fat_close(*f->fat);
    settle_size(*f);
    if (f->unnamed) {
        out->fd = f->fd;
    } else {
        ::close(f->fd);
    }
    return NO_ERROR;
}

}  // namespace os2fs

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, ULONG* pcbActual) {
    if (pcbActual) *pcbActual = 0;
    auto f = get(hFile);
    if (!f) return ERROR_INVALID_HANDLE;
    if (!pBuffer && cbRead) return ERROR_INVALID_PARAMETER;
    if (f->dasd) {
        std::lock_guard<std::mutex> lock(f->dasd->mutex);
        if (f->dasd->info.kind == DriveKind::Directory) return ERROR_NOT_SUPPORTED;
        return medium_read(*f->dasd, pBuffer, cbRead, pcbActual);
    }
    if (f->fat) return fat_read(*f->fat, pBuffer, cbRead, pcbActual);
    if (!f->can_read) return ERROR_ACCESS_DENIED;
    ULONG done = 0;
    auto* p = static_cast<char*>(pBuffer);
    while (done < cbRead) {
        ssize_t n = ::read(f->fd, p + done, cbRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) break;
            return errno == EIO ? ERROR_READ_FAULT : from_errno(errno);
        }
        if (n == 0) break;
        done += static_cast<ULONG>(n);
        if (f->standard) break;  // a terminal or pipe: what is there now
    }
    if (pcbActual) *pcbActual = done;
    return NO_ERROR;
}

namespace {

constexpr std::uint64_t WRITE_BEHIND = 8u << 20;

// Starts the disk writes of what was written since the last call, without
// waiting for them.
void write_behind(FileObj& f) {
    const off_t here = ::lseek(f.fd, 0, SEEK_CUR);
    f.behind_pending = 0;
    if (here < 0) return;
    if (here > f.behind_from) ::sync_file_range(f.fd, f.behind_from, here - f.behind_from, SYNC_FILE_RANGE_WRITE);
    f.behind_from = here;
}

}  // namespace

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual) {
    if (pcbActual) *pcbActual = 0;
    auto f = get_unsettled(hFile);
    if (!f) return ERROR_INVALID_HANDLE;
    if (!pBuffer && cbWrite) return ERROR_INVALID_PARAMETER;
    if (f->dasd) {
        std::lock_guard<std::mutex> lock(f->dasd->mutex);
        if (f->dasd->info.kind == DriveKind::Directory) return ERROR_NOT_SUPPORTED;
        return medium_write(*f->dasd, pBuffer, cbWrite, pcbActual);
    }
    if (f->fat) return fat_write(*f->fat, pBuffer, cbWrite, pcbActual);
    if (!f->can_write) return ERROR_ACCESS_DENIED;
    if (cbWrite == 0) return NO_ERROR;
    if (f->has_capacity) {
        struct stat st;
        off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
        if (::fstat(f->fd, &st) == 0 && pos >= 0) {
            std::uint64_t end = static_cast<std::uint64_t>(pos) + cbWrite;
            if (APIRET rc = check_capacity(*f, static_cast<std::uint64_t>(st.st_size), end)) return rc;
        }
    }
    ULONG done = 0;
    const auto* p = static_cast<const char*>(pBuffer);
    off_t start = f->write_through ? ::lseek(f->fd, 0, SEEK_CUR) : -1;
    while (done < cbWrite) {
        ssize_t n = ::write(f->fd, p + done, cbWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done) break;
            return errno == EIO ? ERROR_WRITE_FAULT : from_errno(errno);
        }
        done += static_cast<ULONG>(n);
    }
    if (f->size_due.load(std::memory_order_acquire) != 0) f->written_from_start.fetch_add(done, std::memory_order_acq_rel);
    // Written through to the medium: let a read back come from the medium.
    if (f->write_through && start >= 0) ::posix_fadvise(f->fd, start, done, POSIX_FADV_DONTNEED);
    if (f->write_behind && (f->behind_pending += done) >= WRITE_BEHIND) write_behind(*f);
    if (pcbActual) *pcbActual = done;
    return NO_ERROR;
}

APIRET DosSetFilePtrL(HFILE hFile, LONGLONG ib, ULONG method, LONGLONG* ibActual) {
    auto f = get(hFile);
    if (!f) return ERROR_INVALID_HANDLE;
    if (method > FILE_END) return ERROR_INVALID_FUNCTION;
    if (f->dasd) {
        std::lock_guard<std::mutex> lock(f->dasd->mutex);
        if (f->dasd->info.kind == DriveKind::Directory) return ERROR_NOT_SUPPORTED;
    }
    if (f->fat) return fat_seek(*f->fat, ib, method, ibActual);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t base = 0;
    if (whence != SEEK_SET) {
        base = whence == SEEK_CUR ? ::lseek(f->fd, 0, SEEK_CUR) : ::lseek(f->fd, 0, SEEK_END);
        if (base < 0) return from_errno(errno);
    }
    if (base + ib < 0) return ERROR_NEGATIVE_SEEK;
    off_t pos = ::lseek(f->fd, base + ib, SEEK_SET);
    if (pos < 0) return from_errno(errno);
    if (ibActual) *ibActual = pos;
    return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, ULONG* ibActual) {
    LONGLONG pos = 0;
    APIRET rc = DosSetFilePtrL(hFile, ib, method, &pos);
    if (rc) return rc;
    if (ibActual) *ibActual = pos > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<ULONG>(pos);
    return NO_ERROR;
}

APIRET DosSetFileSizeL(HFILE hFile, LONGLONG cbSize) {
    auto f = get(hFile);
    if (!f || f->standard) return ERROR_INVALID_HANDLE;
    if (f->dasd) return ERROR_INVALID_HANDLE;
    if (f->fat) return fat_set_size(*f->fat, cbSize);
    if (cbSize < 0) return ERROR_INVALID_PARAMETER;
    if (!f->can_write) return ERROR_ACCESS_DENIED;
    struct stat st;
    if (::fstat(f->fd, &st) != 0) return from_errno(errno);
    if (APIRET rc = check_capacity(*f, static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(cbSize)))
        return rc;
    if (::ftruncate(f->fd, cbSize) != 0) return from_errno(errno);
    return NO_ERROR;
}

APIRET DosSetFileSize(HFILE hFile, ULONG cbSize) { return DosSetFileSizeL(hFile, cbSize); }

APIRET DosResetBuffer(HFILE hFile) {
    if (hFile == 0xFFFFFFFFu || hFile == 0xFFFFu) {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [h, f] : g_handles) {
            if (f->fat) fat_flush(*f->fat);
            else if (!f->dasd && f->can_write) {
                settle_size(*f);
                drop_cache(f->fd);
            }
        }
        return NO_ERROR;
    }
    auto f = get(hFile);
    if (!f) return ERROR_INVALID_HANDLE;
    if (f->standard) return NO_ERROR;
    if (f->dasd) {
        std::lock_guard<std::mutex> lock(f->dasd->mutex);
        if (f->dasd->fd >= 0) ::fsync(f->dasd->fd);
        return NO_ERROR;
    }
    if (f->fat) return fat_flush(*f->fat);
    drop_cache(f->fd);
    return NO_ERROR;
}

APIRET DosDelete(PCSZ pszFile) {
    Resolved r;
    if (APIRET rc = resolve(pszFile, &r)) return rc == ERROR_NOT_DOS_DISK ? fat_delete(pszFile) : rc;
    if (r.drive && r.info.write_protected) return ERROR_WRITE_PROTECT;
    if (r.is_root) return ERROR_ACCESS_DENIED;
    if (!r.exists || is_descriptor(r)) return ERROR_FILE_NOT_FOUND;
    if (!r.link) {  // a link goes itself; what it leads to stays
        if (S_ISDIR(r.st.st_mode)) return ERROR_ACCESS_DENIED;
        if (!(r.st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;  // read-only attribute
        if (S_ISREG(r.st.st_mode) && file_in_use(r.host)) return ERROR_SHARING_VIOLATION;
    }
    if (::unlink(r.host.c_str()) != 0) return from_errno(errno);
    return NO_ERROR;
}

APIRET DosCreateDir(PCSZ pszDirName, EAOP2* peaop2) {
    Resolved r;
    if (APIRET rc = resolve(pszDirName, &r)) return rc == ERROR_NOT_DOS_DISK ? fat_create_dir(pszDirName, peaop2) : rc;
    if (r.drive && r.info.write_protected) return ERROR_WRITE_PROTECT;
    if (r.is_root || r.exists || is_descriptor(r)) return ERROR_ACCESS_DENIED;
    if (parent_below_cwd(r)) {
        // Made in its directory as found below the current directory.
        const int dir = open_parent_resolved(r, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (dir < 0) return from_errno(errno, ErrCtx::Path);
        const int made = ::mkdirat(dir, r.last.c_str(), 0777);
        const int e = errno;
        ::close(dir);
        if (made != 0) return from_errno(e, ErrCtx::Path);
    } else if (::mkdir(r.host.c_str(), 0777) != 0) {
        return from_errno(errno, ErrCtx::Path);
    }
    if (peaop2 && peaop2->fpFEA2List) {
        if (APIRET rc = ea_set_list(r.host, -1, peaop2->fpFEA2List, &peaop2->oError)) {
            ::rmdir(r.host.c_str());
            return rc;
        }
    }
    return NO_ERROR;
}

APIRET DosDeleteDir(PCSZ pszDir) {
    Resolved r;
    if (APIRET rc = resolve(pszDir, &r)) return rc == ERROR_NOT_DOS_DISK ? fat_delete_dir(pszDir) : rc;
    if (r.drive && r.info.write_protected) return ERROR_WRITE_PROTECT;
    if (r.is_root) return ERROR_ACCESS_DENIED;
    if (!r.exists) return ERROR_PATH_NOT_FOUND;
    if (r.link || !S_ISDIR(r.st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!(r.st.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;  // read-only attribute
    if (is_cwd_somewhere(r.host)) return ERROR_CURRENT_DIRECTORY;
    if (::rmdir(r.host.c_str()) != 0) return from_errno(errno, ErrCtx::Path);
    return NO_ERROR;
}
