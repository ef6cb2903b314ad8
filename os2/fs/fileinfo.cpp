// File and path information: levels 1 (FILESTATUS3), 11 (FILESTATUS3L),
// 2 (FILESTATUS4 on query, EAOP2 set on set) and 3 (EAOP2 query).
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace os2fs {

namespace {

// Fills all of out except attr, which callers must add. It takes a stat or an lstat result alike.
void times_and_sizes(const struct stat& st, FileStatus* out) {
    to_fdate_ftime(st.st_mtim.tv_sec, &out->wdate, &out->wtime);
    to_fdate_ftime(st.st_atim.tv_sec, &out->adate, &out->atime);
    out->cdate = out->wdate;  // the host keeps no creation time we can set
    out->ctime = out->wtime;
    bool dir = S_ISDIR(st.st_mode);
    // The allocated size is worked out from the length, not from the blocks the host uses, so a
    // sparse file counts in full. A directory reports 0 for both.
    out->size = dir ? 0 : static_cast<std::int64_t>(st.st_size);
    out->alloc = static_cast<std::int64_t>(round512(static_cast<std::uint64_t>(out->size)));
}

}  // namespace

// Looks at the last component only: "/a/.profile" is true, "/a/.b/c" is false. The names "." and
// ".." are excluded, the first by its length, and a name ending in a slash leaves an empty
// component, which is false too.
bool dot_named(std::string_view host) {
    const std::size_t slash = host.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? host : host.substr(slash + 1);
    return last.size() > 1 && last[0] == '.' && last != "..";
}

void status_of(const std::string& host, int fd, const struct stat& st, FileStatus* out) {
    times_and_sizes(st, out);
    out->attr = query_attributes(host, fd, st) | (dot_named(host) ? FILE_HIDDEN : 0);
}

// Does the work of status_of and sizes the EA list as well. The attribute names are listed once
// and serve both answers, which spares a second listing of the same file.
void status_and_ea_size(const std::string& host, int fd, const struct stat& st, FileStatus* out, ULONG* cb_list) {
    times_and_sizes(st, out);
    const std::vector<std::string> names = x_names(host, fd);
    out->attr = query_attributes_listed(host, fd, st, names) | (dot_named(host) ? FILE_HIDDEN : 0);
    *cb_list = ea_list_size_listed(host, fd, names);
}

// Expects an lstat result, so the size is the length of the link's text: a link to "../data"
// reports 7. Its attributes are fixed, with no query by name that could reach the file it points
// at.
void status_of_link(const std::string& host, const struct stat& lst, FileStatus* out) {
    times_and_sizes(lst, out);
    out->attr = FILE_ARCHIVED | (dot_named(host) ? FILE_HIDDEN : 0);
}

namespace {

// Fits a 64-bit size into the 32-bit fields: 5368709120 (5 GiB) becomes 4294967295, and a negative
// value becomes 0.
ULONG clamp32(std::int64_t v) { return v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : v < 0 ? 0u : static_cast<ULONG>(v); }

// What query and set work on, filled by by_handle or by_path. An fd of 0 or more selects the calls
// on the descriptor; by_path leaves it at -1, so the host name is used.
struct Target {
    std::string host;
    int fd = -1;
    int drive = 0;
    bool write_protected = false;
    bool record_absent = false;  // a handle that knows its file has no attribute record
    bool have_st = false;  // st holds the stat that resolving the path just made
    struct stat st{};
    std::shared_ptr<const RootDir> root_dir;  // a handle's: its file was opened inside it
};

// Returns 0, or -1 with errno set, which callers turn into an OS/2 error at once.
int stat_of(const Target& t, struct stat* st) {
    if (t.have_st) {
        *st = t.st;
        return 0;
    }
    if (t.fd < 0) return ::stat(t.host.c_str(), st);
    const int rc = ::fstat(t.fd, st);
    // The handle's name led inside the drive to this file: calls by that
    // name need not look at its directories again while it is this file.
    if (rc == 0 && t.root_dir) note_inside(*t.root_dir, t.host, st->st_dev, st->st_ino);
    return rc;
}

APIRET query(const Target& t, ULONG level, PVOID pInfo, ULONG cb) {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    struct stat st;
    // The object is looked at before the level is checked, so a file that is gone reports its own
    // error even when the level is invalid too.
    if (stat_of(t, &st) != 0) return from_errno(errno);
    if (level == FIL_QUERYEASFROMLIST) {
        if (cb < sizeof(EAOP2)) return ERROR_BUFFER_OVERFLOW;
        auto* op = static_cast<EAOP2*>(pInfo);
        return ea_query_list(t.host, t.fd, op->fpGEA2List, op->fpFEA2List, &op->oError);
    }
    if (level != FIL_STANDARD && level != FIL_STANDARDL && level != FIL_QUERYEASIZE) return ERROR_INVALID_LEVEL;
    FileStatus fs;
    // Only FIL_QUERYEASIZE puts this value in the caller's buffer; for the other two levels
    // put_status ignores it.
    ULONG cb_list = 4;
    if (level == FIL_QUERYEASIZE)
        status_and_ea_size(t.host, t.fd, st, &fs, &cb_list);
    else
        status_of(t.host, t.fd, st, &fs);
    return put_status(fs, cb_list, level, pInfo, cb);
}

// Sets one time of the object unless the packed value given is 0 or equals
// what the object has already (the host keeps finer times than two
// seconds: a query followed by a set must not change them).
bool pick_time(FDATE d, FTIME t, const struct timespec& now, struct timespec* out) {
    // Both halves must be 0 to mean "leave alone". UTIME_OMIT makes the host ignore tv_sec, which
    // is why it may stay unset here.
    if (d == 0 && t == 0) {
        out->tv_nsec = UTIME_OMIT;
        return false;
    }
    FDATE cd;
    FTIME ct;
    // The comparison is made in packed form: a file time with a fraction of a second packs to the
    // same value that a query returned, so setting that value back counts as no change.
    to_fdate_ftime(now.tv_sec, &cd, &ct);
    if (cd == d && ct == t) {
        out->tv_nsec = UTIME_OMIT;
        return false;
    }
    out->tv_sec = static_cast<time_t>(from_fdate_ftime(d, t));
    out->tv_nsec = 0;
    return true;
}

// Times go first and attributes second, because set_attributes is handed the status with the new
// times in it. If the attributes then fail, the times already set remain.
APIRET set_standard(const Target& t, FDATE adate, FTIME atime, FDATE wdate, FTIME wtime, ULONG attr) {
    struct stat st;
    if (stat_of(t, &st) != 0) return from_errno(errno);
    struct timespec times[2];
    bool a = pick_time(adate, atime, st.st_atim, &times[0]);
    bool w = pick_time(wdate, wtime, st.st_mtim, &times[1]);
    // With both times omitted there is nothing to write, and a set that changes attributes alone
    // makes no time call.
    if (a || w) {
        int r = t.fd >= 0 ? ::futimens(t.fd, times) : ::utimensat(AT_FDCWD, t.host.c_str(), times, 0);
        if (r != 0) return from_errno(errno);
        // The record takes the new time as set: whole seconds, which every
        // host file system keeps exactly.
        if (a) st.st_atim = times[0];
        // Copied only when it was really set: an omitted entry has no valid seconds, and the
        // status must keep the file's own time.
        if (w) st.st_mtim = times[1];
    }
    return set_attributes(t.host, t.fd, attr, &st, t.record_absent);
}

// The level is checked before write protection, and protection before the buffer size.
// FIL_QUERYEASFROMLIST, which query accepts, is an invalid level here.
APIRET set(const Target& t, ULONG level, PVOID pInfo, ULONG cb) {
    if (!pInfo) return ERROR_INVALID_PARAMETER;
    if (level != FIL_STANDARD && level != FIL_STANDARDL && level != FIL_QUERYEASIZE) return ERROR_INVALID_LEVEL;
    if (t.write_protected) return ERROR_WRITE_PROTECT;
    if (level == FIL_QUERYEASIZE) {
        // A short buffer is ERROR_INSUFFICIENT_BUFFER on a set, but ERROR_BUFFER_OVERFLOW on a
        // query.
        if (cb < sizeof(EAOP2)) return ERROR_INSUFFICIENT_BUFFER;
        auto* op = static_cast<EAOP2*>(pInfo);
        return ea_set_list(t.host, t.fd, op->fpFEA2List, &op->oError);
    }
    // A creation time in the caller's buffer is not carried over, as the host cannot set one.
    StandardSet in;
    if (APIRET rc = read_standard(level, pInfo, cb, &in)) return rc;
    return set_standard(t, in.adate, in.atime, in.wdate, in.wtime, in.attr);
}

// The object behind a handle. Only a change (for_change) looks the drive up
// for its write protection: a query needs no more than the handle.
APIRET by_handle(HFILE h, Target* t, bool for_change) {
    HandleRef ref;
    if (APIRET rc = handle_ref(h, &ref)) return rc;
    if (ref.dasd) return ERROR_INVALID_HANDLE;
    t->host = ref.host;
    t->fd = ref.fd;
    t->drive = ref.drive;
    t->record_absent = ref.record_absent;
    t->root_dir = std::move(ref.root_dir);
    if (for_change && ref.drive) {
        DriveInfo info;
        // The drive's present root must begin the handle's host name before its flag is taken
        // over; a drive number that now leads to another tree has no say.
        if (query_drive(ref.drive, &info) == NO_ERROR && info.kind == DriveKind::Directory && info.root.size() &&
            ref.host.compare(0, info.root.size(), info.root) == 0)
            t->write_protected = info.write_protected;
    }
    return NO_ERROR;
}

// Passes ERROR_NOT_DOS_DISK back unchanged, since callers take it as the sign to try the name on a
// FAT volume.
APIRET by_path(PCSZ name, Target* t) {
    Resolved r;
    if (APIRET rc = resolve(name, &r)) return rc;
    // The medium descriptor is reported as not found even though it exists on the host.
    if (!r.exists || is_descriptor(r)) return ERROR_FILE_NOT_FOUND;
    t->host = followed(r);
    t->drive = r.drive;
    t->write_protected = r.drive && r.info.write_protected;
    t->have_st = !S_ISLNK(r.st.st_mode);  // a dangling link is stat'ed again, and fails
    t->st = r.st;
    return NO_ERROR;
}

}  // namespace

// Each level builds its structure locally and copies it whole, so pInfo needs no alignment and
// stays untouched when the buffer is too small.
APIRET put_status(const FileStatus& fs, ULONG cb_list, ULONG level, PVOID pInfo, ULONG cb) {
    switch (level) {
        case FIL_STANDARD: {
            if (cb < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
            FILESTATUS3 out{fs.cdate, fs.ctime, fs.adate, fs.atime, fs.wdate, fs.wtime,
                            clamp32(fs.size), clamp32(fs.alloc), fs.attr};
            std::memcpy(pInfo, &out, sizeof out);
            return NO_ERROR;
        }
        case FIL_STANDARDL: {
            if (cb < sizeof(FILESTATUS3L)) return ERROR_BUFFER_OVERFLOW;
            // This level has 64-bit size fields, so the sizes go in without clamp32.
            FILESTATUS3L out{fs.cdate, fs.ctime, fs.adate, fs.atime, fs.wdate, fs.wtime, fs.size, fs.alloc, fs.attr};
            std::memcpy(pInfo, &out, sizeof out);
            return NO_ERROR;
        }
        case FIL_QUERYEASIZE: {
            if (cb < sizeof(FILESTATUS4)) return ERROR_BUFFER_OVERFLOW;
            FILESTATUS4 out{fs.cdate, fs.ctime, fs.adate, fs.atime, fs.wdate, fs.wtime,
                            clamp32(fs.size), clamp32(fs.alloc), fs.attr, cb_list};
            std::memcpy(pInfo, &out, sizeof out);
            return NO_ERROR;
        }
        default:
            return ERROR_INVALID_LEVEL;
    }
}

// Any level other than FIL_STANDARDL is read as a FILESTATUS3, so the caller must have checked the
// level first, as set does.
APIRET read_standard(ULONG level, const void* pInfo, ULONG cb, StandardSet* out) {
    if (level == FIL_STANDARDL) {
        if (cb < sizeof(FILESTATUS3L)) return ERROR_INSUFFICIENT_BUFFER;
        FILESTATUS3L in;
        std::memcpy(&in, pInfo, sizeof in);
        *out = {in.fdateLastAccess, in.fdateLastWrite, in.ftimeLastAccess, in.ftimeLastWrite, in.attrFile};
        return NO_ERROR;
    }
    if (cb < sizeof(FILESTATUS3)) return ERROR_INSUFFICIENT_BUFFER;
    FILESTATUS3 in;
    std::memcpy(&in, pInfo, sizeof in);
    *out = {in.fdateLastAccess, in.fdateLastWrite, in.ftimeLastAccess, in.ftimeLastWrite, in.attrFile};
    return NO_ERROR;
}

}  // namespace os2fs

using namespace os2fs;

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
    // FAT handles are sorted out first; by_handle sees only the rest.
    if (auto fat = fat_file_of(hf)) return fat_query_file_info(*fat, ulInfoLevel, pInfo, cbInfoBuf);
    Target t;
    if (APIRET rc = by_handle(hf, &t, false)) return rc;
    return query(t, ulInfoLevel, pInfo, cbInfoBuf);
}

APIRET DosSetFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    if (auto fat = fat_file_of(hf)) return fat_set_file_info(*fat, ulInfoLevel, pInfoBuf, cbInfoBuf);
    Target t;
    // Asking for a change makes by_handle look up write protection, which set then enforces.
    if (APIRET rc = by_handle(hf, &t, true)) return rc;
    return set(t, ulInfoLevel, pInfoBuf, cbInfoBuf);
}

// The reverse of the handle calls: the name is resolved on the host first, and goes to the FAT
// code only when that reports ERROR_NOT_DOS_DISK.
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    Target t;
    if (APIRET rc = by_path(pszPathName, &t))
        return rc == ERROR_NOT_DOS_DISK ? fat_query_path_info(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf) : rc;
    return query(t, ulInfoLevel, pInfoBuf, cbInfoBuf);
}

APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG flOptions) {
    (void)flOptions;
    Target t;
    if (APIRET rc = by_path(pszPathName, &t))
        return rc == ERROR_NOT_DOS_DISK ? fat_set_path_info(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf) : rc;
    // The status that by_path kept is used again by set_standard, so times are compared without a
    // second stat.
    return set(t, ulInfoLevel, pInfoBuf, cbInfoBuf);
}
