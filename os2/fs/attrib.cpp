// Attributes: read-only is the owner write bit; hidden, system and archive
// live in the xattr user.os2.attrib with the modification time and size of
// the moment they were set. The archive bit reads as set when the record is
// missing or the file has changed since.
#include "os2/fs/fs_internal.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace os2fs {

namespace {

// Maps the OS/2 attribute word to the host's mode bits and one small text record, and holds the
// xattr calls that the EA code shares. The helpers work on the descriptor when fd is not negative
// and on the path otherwise. A query joins the stat with the parsed record in attributes_from;
// set_attributes first writes or removes the record and then changes the mode. A record that would
// say only what its absence already says is not kept.
constexpr const char* ATTR_XATTR = "user.os2.attrib";

// Records written (or about to be) by this process, for handles that know
// their file has none.
std::atomic<std::uint64_t> g_records_written{0};

int do_stat(const std::string& host, int fd, struct stat* st) {
    return fd >= 0 ? ::fstat(fd, st) : ::stat(host.c_str(), st);
}

int do_chmod(const std::string& host, int fd, mode_t mode) {
    return fd >= 0 ? ::fchmod(fd, mode) : ::chmod(host.c_str(), mode);
}

// Retries an xattr change with the owner write bit given for the moment,
// when the first attempt is refused and the bit is clear.
template <typename Op>
int retry_writable(const std::string& host, int fd, Op op) {
    int r = op();
    if (r == 0 || (errno != EACCES && errno != EPERM)) return r;
    int saved = errno;
    struct stat st;
    // If the bit is already set, granting it cannot help. The first error is put back because the
    // stat may have replaced errno.
    if (do_stat(host, fd, &st) != 0 || (st.st_mode & S_IWUSR)) {
        errno = saved;
        return r;
    }
    if (do_chmod(host, fd, (st.st_mode & 07777) | S_IWUSR) != 0) {
        errno = saved;
        return r;
    }
    r = op();
    saved = errno;
    // The old mode returns whether or not the second attempt worked, and errno is kept across the
    // chmod so the caller sees the result of op.
    do_chmod(host, fd, st.st_mode & 07777);
    errno = saved;
    return r;
}

// Time and size serve only to notice a later change of the file; they are never written back to
// it.
struct Record {
    unsigned flags = 0;  // FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED
    long long sec = 0;
    long nsec = 0;
    long long size = 0;
};

bool read_record(const std::string& host, int fd, Record* rec) {
    char buf[128];
    // One byte stays free for the terminator, which the stored value lacks. A missing, empty or
    // overlong value counts as no record.
    long n = x_get(host, fd, ATTR_XATTR, buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    // "flags seconds.nanoseconds size", the flags in hexadecimal.
    char* end = nullptr;
    const char* at = buf;
    const unsigned long flags = std::strtoul(at, &end, 16);
    if (end == at || *end != ' ') return false;
    at = end + 1;
    const long long sec = std::strtoll(at, &end, 10);
    if (end == at || *end != '.') return false;
    at = end + 1;
    const long nsec = std::strtol(at, &end, 10);
    if (end == at || *end != ' ') return false;
    at = end + 1;
    const long long size = std::strtoll(at, &end, 10);
    // Text after the size is ignored. rec is filled only once all four fields have parsed.
    if (end == at) return false;
    *rec = Record{static_cast<unsigned>(flags), sec, nsec, size};
    return true;
}

}  // namespace

long x_get(const std::string& host, int fd, const char* name, void* buf, std::size_t n) {
    return fd >= 0 ? ::fgetxattr(fd, name, buf, n) : ::getxattr(host.c_str(), name, buf, n);
}

// Creates the xattr or replaces an existing one.
int x_set(const std::string& host, int fd, const char* name, const void* v, std::size_t n) {
    return retry_writable(host, fd, [&] {
        return fd >= 0 ? ::fsetxattr(fd, name, v, n, 0) : ::setxattr(host.c_str(), name, v, n, 0);
    });
}

int x_remove(const std::string& host, int fd, const char* name) {
    return retry_writable(host, fd, [&] {
        return fd >= 0 ? ::fremovexattr(fd, name) : ::removexattr(host.c_str(), name);
    });
}

long x_list(const std::string& host, int fd, char* buf, std::size_t n) {
    return fd >= 0 ? ::flistxattr(fd, buf, n) : ::listxattr(host.c_str(), buf, n);
}

std::vector<std::string> x_names(const std::string& host, int fd) {
    std::vector<std::string> out;
    std::vector<char> buf(1024);
    long n;
    for (;;) {
        n = x_list(host, fd, buf.data(), buf.size());
        if (n >= 0) break;
        if (errno != ERANGE) return out;
        long need = x_list(host, fd, nullptr, 0);
        if (need < 0) return out;
        // The extra 256 bytes leave room for names added between the two calls; if that is not
        // enough, the loop asks again. An error other than ERANGE gives an empty list.
        buf.resize(static_cast<std::size_t>(need) + 256);
    }
    for (long i = 0; i < n;) {
        std::string name(buf.data() + i);
        // Names lie end to end, each with a terminator: after "user.a" at 0 the next one starts at
        // 7.
        i += static_cast<long>(name.size()) + 1;
        if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
}

namespace {

// The attribute word from the stat and the record (null: none).
ULONG attributes_from(const struct stat& st, const Record* rec) {
    bool dir = S_ISDIR(st.st_mode);
    ULONG attr = dir ? FILE_DIRECTORY : 0;
    if (!(st.st_mode & S_IWUSR)) attr |= FILE_READONLY;
    if (!rec) {
        if (!dir) attr |= FILE_ARCHIVED;
        return attr;
    }
    attr |= rec->flags & (FILE_HIDDEN | FILE_SYSTEM);
    // A set bit in the record holds whatever the file's time and size are. A clear one holds only
    // while both still match, and for directories they are not compared.
    if (rec->flags & FILE_ARCHIVED) {
        attr |= FILE_ARCHIVED;
    } else if (!dir && (rec->sec != static_cast<long long>(st.st_mtim.tv_sec) ||
                        rec->nsec != st.st_mtim.tv_nsec || rec->size != static_cast<long long>(st.st_size))) {
        attr |= FILE_ARCHIVED;  // changed since the bit was cleared
    }
    return attr;
}

}  // namespace

ULONG query_attributes(const std::string& host, int fd, const struct stat& st) {
    Record rec;
    return attributes_from(st, read_record(host, fd, &rec) ? &rec : nullptr);
}

ULONG query_attributes_listed(const std::string& host, int fd, const struct stat& st,
                              const std::vector<std::string>& xattr_names) {
    // Saves the read of the record when a list already fetched shows there is none.
    if (std::find(xattr_names.begin(), xattr_names.end(), ATTR_XATTR) == xattr_names.end())
        return attributes_from(st, nullptr);
    return query_attributes(host, fd, st);
}

std::uint64_t attribute_records_written() { return g_records_written.load(std::memory_order_acquire); }

// known spares the stat, and record_absent spares the removal of a record the caller knows is not
// there.
APIRET set_attributes(const std::string& host, int fd, ULONG attr, const struct stat* known, bool record_absent) {
    struct stat st;
    if (known != nullptr)
        st = *known;
    else if (do_stat(host, fd, &st) != 0)
        return from_errno(errno);
    bool dir = S_ISDIR(st.st_mode);
    unsigned flags = attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
    // For a file that is the archive bit alone, for a directory no bit at all; a directory with
    // the archive bit therefore needs a record.
    bool plain = (flags & (FILE_HIDDEN | FILE_SYSTEM)) == 0 &&
                 ((flags & FILE_ARCHIVED) != 0) != dir;  // what a missing record reads as
    if (plain) {
        // No record to remove, or no xattrs on this file system, is already the state wanted.
        if (!record_absent && x_remove(host, fd, ATTR_XATTR) != 0 && errno != ENODATA && errno != ENOTSUP)
            return from_errno(errno, ErrCtx::Ea);
    } else {
        char buf[128];
        int n = std::snprintf(buf, sizeof buf, "%x %lld.%09ld %lld", flags,
                              static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                              static_cast<long long>(st.st_size));
        // Counted before the write, so a handle that compares the count stops assuming there is no
        // record before one can appear. A failed write counts too, which costs only a needless
        // lookup.
        g_records_written.fetch_add(1, std::memory_order_acq_rel);
        if (x_set(host, fd, ATTR_XATTR, buf, static_cast<std::size_t>(n)) != 0) return from_errno(errno, ErrCtx::Ea);
    }
    bool want_ro = attr & FILE_READONLY;
    bool is_ro = !(st.st_mode & S_IWUSR);
    if (want_ro != is_ro) {
        mode_t mode = st.st_mode & 07777;
        // Read-only takes the write bit from everyone, but clearing it gives only the owner's
        // back: 0664 becomes 0444 and then 0644. A chmod leaves the modification time alone, so
        // the record just written still matches.
        mode = want_ro ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
        if (do_chmod(host, fd, mode) != 0) return from_errno(errno);
    }
    return NO_ERROR;
}

}  // namespace os2fs
