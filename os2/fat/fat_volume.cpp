// Mounting FAT volumes: one per image per process while a call or an open
// file uses it, read again when the image changed behind this process's
// back; byte access bounded by the volume.
#include "os2/fat/fat_internal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace os2fs::fat {

namespace {

// Guards g_volumes and is held through the whole of a mount, so two threads cannot mount the same
// image twice.
std::mutex g_mutex;
// Never destroyed: threads may still use it while the process ends.
auto& g_volumes = *new std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Volume>>;

std::int64_t ns(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

bool changed(const Volume& v, const struct stat& st) {
    // The change time is compared too, as it still moves when a program sets the modification time
    // back.
    return ns(st.st_mtim) != v.known_mtime || ns(st.st_ctim) != v.known_ctime || st.st_size != v.known_size;
}

void note_state(Volume& v, const struct stat& st) {
    v.known_mtime = ns(st.st_mtim);
    v.known_ctime = ns(st.st_ctim);
    v.known_size = st.st_size;
    // Root may write anything: the mode bits themselves are the tab.
    v.write_protected = !v.writable || (!v.is_block && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0);
}

// Reads the boot sector and the table; ERROR_NOT_DOS_DISK when the medium
// holds no sound FAT file system.
APIRET load(Volume& v) {
    // Assumed gone until a sound layout has been read, so every early return leaves the volume
    // marked unusable. Session relies on this.
    v.gone = true;
    struct stat st;
    if (::fstat(v.fd, &st) != 0) return from_errno(errno);
    // Noted before anything is read: a change made during the read then shows up as one at the
    // next session.
    note_state(v, st);
    std::uint64_t medium = static_cast<std::uint64_t>(st.st_size);
    // A block device reports no useful size through fstat, so the kernel is asked for it.
    if (v.is_block && ::ioctl(v.fd, BLKGETSIZE64, &medium) != 0) return ERROR_NOT_DOS_DISK;
    std::uint8_t boot[BOOT_BYTES];
    if (::pread(v.fd, boot, sizeof boot, 0) != static_cast<ssize_t>(sizeof boot)) return ERROR_NOT_DOS_DISK;
    Layout l;
    if (!read_layout(boot, medium, &l)) return ERROR_NOT_DOS_DISK;
    // Must be set before the table is read, because read_bytes checks its range against v.layout.
    v.layout = l;
    v.gone = false;
    // Every copy in one read: they lie one after the other.
    Table t;
    t.copies = l.fats;
    t.bytes.resize(std::size_t{l.fat_bytes} * l.fats);
    if (APIRET rc = read_bytes(v, l.fat_offset, t.bytes.data(), t.bytes.size())) {
        v.gone = true;
        return rc;
    }
    // One flag for each sector of a single copy.
    t.dirty.assign(l.fat_bytes / l.bytes_per_sector, false);
    count_free(l, t);
    // Replaces the old table whole, with its unwritten changes and reference counts, which
    // describe contents that are no longer there.
    v.table = std::move(t);
    return NO_ERROR;
}

APIRET write_error(int err) {
    // EBADF is what a write gives on a descriptor opened for reading only.
    if (err == EROFS || err == EACCES || err == EPERM || err == EBADF) return ERROR_WRITE_PROTECT;
    if (err == ENOSPC || err == EDQUOT) return ERROR_DISK_FULL;
    return ERROR_WRITE_FAULT;
}

bool inside(const Volume& v, std::uint64_t offset, std::uint64_t n) {
    // Written as a subtraction so that offset + n cannot overflow. In a volume of 1000 bytes,
    // offset 900 leaves 100, so 200 bytes are refused.
    return offset <= v.layout.volume_bytes && n <= v.layout.volume_bytes - offset;
}

}  // namespace

Volume::~Volume() {
    // Runs when the last shared pointer goes, as the map holds only weak ones.
    if (fd >= 0) ::close(fd);
}

APIRET volume_of(const DriveInfo& drive, std::shared_ptr<Volume>* out) {
    if (drive.kind != DriveKind::Medium) return ERROR_NOT_DOS_DISK;
    struct stat st;
    if (::stat(drive.root.c_str(), &st) != 0) return ERROR_NOT_READY;
    // Keyed by device and inode, so two paths to one image share a volume, and a new file put at
    // the same path gets its own.
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_volumes.find(key);
    if (it != g_volumes.end()) {
        // The entry may outlast its volume; then the lock fails and the image is mounted afresh.
        if (auto live = it->second.lock()) {
            *out = std::move(live);
            return NO_ERROR;
        }
        g_volumes.erase(it);
    }
    auto v = std::make_shared<Volume>();
    v->is_block = drive.is_block;
    v->dev = st.st_dev;
    v->ino = st.st_ino;
    v->fd = ::open(drive.root.c_str(), O_RDWR | O_CLOEXEC);
    v->writable = v->fd >= 0;
    // An image that cannot be opened for writing is still mounted, and note_state then marks it
    // write-protected.
    if (v->fd < 0) v->fd = ::open(drive.root.c_str(), O_RDONLY | O_CLOEXEC);
    if (v->fd < 0) return errno == ENOENT ? ERROR_NOT_READY : from_errno(errno);
    // The volume enters the map only after a good load; on failure it is dropped here and its
    // descriptor closed.
    if (APIRET rc = load(*v)) return rc;
    // Dead entries of images no longer used go as new ones come.
    for (auto e = g_volumes.begin(); e != g_volumes.end();) e = e->second.expired() ? g_volumes.erase(e) : std::next(e);
    g_volumes[key] = v;
    *out = std::move(v);
    return NO_ERROR;
}

// Takes the volume's mutex first and holds it for the life of the session, so the check for
// changes and the call that follows see the same state.
Session::Session(Volume& v) : lock_(v.mutex), v_(v) {
    struct stat st;
    if (::fstat(v.fd, &st) != 0) {
        status_ = from_errno(errno);
        return;
    }
    // The result is not needed, as a failing load leaves v.gone set. The volume then stays refused
    // until the image changes again.
    if (changed(v, st)) load(v);
    if (v.gone) status_ = ERROR_NOT_DOS_DISK;
}

// This process's own writes move the file's times as well. Noting them here, with the mutex still
// held, keeps the next session from taking them for a foreign change and rereading the table.
Session::~Session() {
    if (!v_.wrote) return;
    v_.wrote = false;
    struct stat st;
    if (::fstat(v_.fd, &st) == 0) note_state(v_, st);
}

APIRET check_writable(const Volume& v) { return v.write_protected ? ERROR_WRITE_PROTECT : NO_ERROR; }

APIRET read_bytes(Volume& v, std::uint64_t offset, void* buf, std::size_t n) {
    if (!inside(v, offset, n)) return DAMAGED;
    auto* p = static_cast<std::uint8_t*>(buf);
    for (std::size_t done = 0; done < n;) {
        const ssize_t got = ::pread(v.fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // An end of file inside the volume's bounds counts as a read fault too.
        if (got <= 0) return ERROR_READ_FAULT;
        done += static_cast<std::size_t>(got);
    }
    return NO_ERROR;
}

APIRET write_bytes(Volume& v, std::uint64_t offset, const void* buf, std::size_t n) {
    if (APIRET rc = check_writable(v)) return rc;
    if (!inside(v, offset, n)) return DAMAGED;
    const auto* p = static_cast<const std::uint8_t*>(buf);
    // Set before the first write, since a write that fails halfway may already have changed the
    // file's times.
    v.wrote = true;
    for (std::size_t done = 0; done < n;) {
        const ssize_t put = ::pwrite(v.fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return write_error(errno);
        // Without this, a write that makes no progress would loop for ever.
        if (put == 0) return ERROR_WRITE_FAULT;
        done += static_cast<std::size_t>(put);
    }
    return NO_ERROR;
}

APIRET zero_bytes(Volume& v, std::uint64_t offset, std::uint64_t n) {
    static const std::vector<std::uint8_t> zeros(65536, 0);
    for (std::uint64_t done = 0; done < n;) {
        // Written in pieces of at most 64 KB from one shared buffer: 150000 bytes go out as 65536,
        // 65536 and 18928.
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), n - done));
        if (APIRET rc = write_bytes(v, offset + done, zeros.data(), chunk)) return rc;
        done += chunk;
    }
    return NO_ERROR;
}

APIRET write_table(Volume& v) {
    const Layout& l = v.layout;
    Table& t = v.table;
    for (std::uint32_t copy = 0; copy < l.fats; ++copy) {
        const std::uint64_t base = l.fat_offset + std::uint64_t{copy} * l.fat_bytes;
        // Neighbouring changed sectors go out in one write: with 3, 4 and 7 marked, each copy gets
        // one write for 3 and 4 and another for 7.
        for (std::size_t s = 0; s < t.dirty.size();) {
            if (!t.dirty[s]) {
                ++s;
                continue;
            }
            std::size_t e = s;
            while (e < t.dirty.size() && t.dirty[e]) ++e;
            const std::size_t at = s * l.bytes_per_sector;
            // Each copy is written from its own bytes, so entries that differed between the copies
            // and were not set keep their difference.
            const std::uint8_t* bytes = t.bytes.data() + std::size_t{copy} * l.fat_bytes;
            if (APIRET rc = write_bytes(v, base + at, bytes + at, (e - s) * l.bytes_per_sector)) return rc;
            s = e;
        }
    }
    // Cleared only when every copy is written; after an error the marks stay and the next call
    // writes those sectors again.
    t.dirty.assign(t.dirty.size(), false);
    return NO_ERROR;
}

}  // namespace os2fs::fat
