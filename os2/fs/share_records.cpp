// Sharing records: one-byte shared OFD locks, taken and tested a run of
// adjacent bytes per fcntl call, which is the same as byte by byte. An open
// that denies both reading and writing conflicts with every other open; it
// takes all four bytes with one exclusive lock instead, which fails if any
// other open holds a record there and makes every later take fail.
#include "os2/fs/share_records.h"

#include <fcntl.h>

#include <cerrno>

namespace os2fs {

namespace {

// In this order what a reader denying writers holds ("denies write", "has
// read access") and what it looks for ("has write access", "denies read")
// are each one run of adjacent bytes, and so are the records of a writer
// denying both.
// Byte 0 of a place is left unused, so that the records of one object
// (bytes 1 to 4) end where the next place begins.
constexpr unsigned HAS_WRITE = 1, DENIES_READ = 2, DENIES_WRITE = 3, HAS_READ = 4;
constexpr unsigned RECORD_END = HAS_READ + 1;

struct flock record_on(short type, off_t at, off_t len) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = len;
    return fl;
}

// Takes a shared record on [at, at+len).
bool take_shared(int fd, off_t at, off_t len) {
    struct flock fl = record_on(F_RDLCK, at, len);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

enum class Exclusive { TAKEN, HELD_BY_OTHER, NOT_WRITABLE };

// Takes an exclusive record on [at, at+len); the host grants it only to a
// descriptor open for writing.
Exclusive take_exclusive(int fd, off_t at, off_t len) {
    struct flock fl = record_on(F_WRLCK, at, len);
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return Exclusive::TAKEN;
    return errno == EBADF ? Exclusive::NOT_WRITABLE : Exclusive::HELD_BY_OTHER;
}

// True when another open file description holds a record on [at, at+len).
bool held_by_other(int fd, off_t at, off_t len) {
    struct flock fl = record_on(F_WRLCK, at, len);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Bit i stands for the byte base + i. Each run of adjacent bits is one call:
// shared records never conflict with one another, and a test asks whether
// another open holds any byte of the run.
template <class Op>
bool each_run(unsigned bits, Op op) {
    for (unsigned i = 0; i < RECORD_END;) {
        if (!(bits >> i & 1)) {
            ++i;
            continue;
        }
        unsigned j = i;
        while (j < RECORD_END && (bits >> j & 1)) ++j;
        if (!op(i, j - i)) return false;
        i = j;
    }
    return true;
}

constexpr unsigned bit(unsigned b) { return 1u << b; }

}  // namespace

bool take_share_records(int fd, off_t base, bool reads, bool writes, bool deny_read, bool deny_write) {
    const unsigned holds = (reads ? bit(HAS_READ) : 0) | (writes ? bit(HAS_WRITE) : 0) |
                           (deny_read ? bit(DENIES_READ) : 0) | (deny_write ? bit(DENIES_WRITE) : 0);
    unsigned conflicts_with = (reads ? bit(DENIES_READ) : 0) | (writes ? bit(DENIES_WRITE) : 0) |
                                    (deny_read ? bit(HAS_READ) : 0) | (deny_write ? bit(HAS_WRITE) : 0);
    // Every open has read or write access, so denying both conflicts with
    // any other open at all, which a record anywhere shows. One exclusive
    // lock over the four bytes takes and tests at once where the descriptor
    // allows it: an open that writes has one open for writing, except the
    // FAT driver's (read-only, on the image). Otherwise the shared records
    // are taken and all four bytes tested.
    if (deny_read && deny_write) {
        if (writes) {
            switch (take_exclusive(fd, base + HAS_WRITE, HAS_READ - HAS_WRITE + 1)) {
            case Exclusive::TAKEN: return true;
            case Exclusive::HELD_BY_OTHER: return false;
            case Exclusive::NOT_WRITABLE: break;
            }
        }
        conflicts_with = bit(HAS_WRITE) | bit(DENIES_READ) | bit(DENIES_WRITE) | bit(HAS_READ);
    }
    if (!each_run(holds, [&](unsigned at, unsigned n) { return take_shared(fd, base + at, n); })) return false;
    return each_run(conflicts_with, [&](unsigned at, unsigned n) { return !held_by_other(fd, base + at, n); });
}

// Every open holds "has read access" or "has write access", and the four
// bytes are one run.
bool share_records_held(int fd, off_t base) { return held_by_other(fd, base + HAS_WRITE, HAS_READ - HAS_WRITE + 1); }

}  // namespace os2fs
