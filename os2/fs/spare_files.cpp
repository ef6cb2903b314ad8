// Unnamed new files opened ahead of need on a thread of their own. A
// restore of many small files makes one unnamed file per file, and making
// one is about a third of what a small file costs the host (an inode taken
// and put on the file system's orphan list); made ahead on another core,
// that cost leaves the path of the restore. Unnamed, they vanish when the
// process ends, killed or not.
//
// A file without a name belongs to its file system, not to a directory:
// one made in a plain directory can be named in any other plain directory
// of the same file system and is then what a create there would have made
// (the process's owner and group, 0666 less the umask). A directory is
// plain unless it gives its files something of its own: its group (set-
// group-ID), permissions (a default ACL), a security label, inode flags
// (synchronous writes, encryption, ...) or a quota project. So the files
// made ahead serve every plain directory of the drive the creates go to,
// and a tree of small directories gains as much as one large directory.
#include "os2/fs/spare_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace os2fs {

namespace {

// Files kept ready: a quarter of those made so far, at most this many, so
// that a run of a few creates makes few that go unused (each costs the host
// an inode taken and given back); the thread is woken when half of them
// are taken, so that it makes them in runs, not one wake-up per file.
constexpr std::size_t READY_FILES = 16;
constexpr std::size_t READY_SHARE = 4;

struct Spares {
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool have_pool = false;
    // The plain directory the files are made in now, and how (drive, root,
    // confinement, host flags); its file system is the pool's.
    Resolved place;
    int flags = 0;
    dev_t dev = 0;
    ino_t place_ino = 0;
    unsigned pool_count = 0;  // changes with the pool: files of an older one go
    unsigned place_count = 0;  // changes with the place (the thread copies it then)
    std::size_t made = 0;     // creates the pool has served or seen
    std::string not_plain;    // the last directory found not plain
    bool failed = false;      // the last open ahead failed: none until the place moves
    std::vector<int> ready;
    std::vector<int> to_close;
};

// Never destroyed: the thread may still wait on it while the process ends.
Spares& g_spares = *new Spares;

std::size_t wanted(const Spares& s) {
    const std::size_t share = s.made / READY_SHARE;
    return share < READY_FILES ? share : READY_FILES;
}

// Same drive, same confinement, same host flags.
bool pool_serves(const Spares& s, const Resolved& r, int flags) {
    return s.have_pool && s.flags == flags && s.place.root_dir == r.root_dir && s.place.drive == r.drive &&
           s.place.dirs_unchecked == r.dirs_unchecked && s.place.root == r.root;
}

// Inode flags a directory may carry without passing anything on to the
// files made in it: extents and a hashed index (what ext4 gives every
// directory). Any other (synchronous writes, data journalling, no access
// times, compression, encryption, ...) a new file inherits.
constexpr long PLAIN_DIRECTORY_FLAGS = FS_EXTENT_FL | FS_INDEX_FL;

bool plain_directory_open(int fd, struct stat* st) {
    if (::fstat(fd, st) != 0 || !S_ISDIR(st->st_mode) || (st->st_mode & S_ISGID)) return false;
    long flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        if (flags & ~PLAIN_DIRECTORY_FLAGS) return false;
    } else if (errno != ENOTTY && errno != ENOTSUP && errno != EINVAL) {
        return false;
    }
    // A project a new file would join (quotas; ext4 refuses a link across
    // projects).
    struct fsxattr fsx{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &fsx) == 0) {
        if (fsx.fsx_projid != 0 || (fsx.fsx_xflags & FS_XFLAG_PROJINHERIT)) return false;
    } else if (errno != ENOTTY && errno != ENOTSUP && errno != EINVAL) {
        return false;
    }
    char names[1024];
    const ssize_t n = ::flistxattr(fd, names, sizeof names);
    if (n < 0) return errno == ENOTSUP;
    for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
        const char* name = names + i;
        if (std::strncmp(name, "security.", 9) == 0 || std::strcmp(name, "system.posix_acl_default") == 0) return false;
    }
    return true;
}

// Whether the directory r's name lies in, reached as the caller's own
// create would reach it (inside the drive), gives a file made in it nothing
// of its own (see the top); *st its status. Anything unclear counts as not
// plain.
bool plain_directory(const Resolved& r, struct stat* st) {
    const int fd = open_parent_resolved(r, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool plain = plain_directory_open(fd, st);
    ::close(fd);
    return plain;
}

void set_place(Spares& s, const Resolved& r, const struct stat& st) {
    s.place.parent = r.parent;
    ++s.place_count;
    s.not_plain.clear();
    s.place_ino = st.st_ino;
    s.failed = false;
}

void drop_pool(Spares& s) {
    s.to_close.insert(s.to_close.end(), s.ready.begin(), s.ready.end());
    s.ready.clear();
    s.have_pool = false;
    s.place = Resolved{};
    ++s.pool_count;
    s.wake.notify_one();
}

// A pool for r's drive, confinement, host flags and file system; the
// files of the one before are closed.
void start_pool(Spares& s, const Resolved& r, int flags, const struct stat& st) {
    if (s.have_pool) drop_pool(s);
    s.place.drive = r.drive;
    s.place.root = r.root;
    s.place.root_dir = r.root_dir;
    s.place.dirs_unchecked = r.dirs_unchecked;
    s.flags = flags;
    s.dev = st.st_dev;
    s.have_pool = true;
    s.made = 0;
}

void make_ahead() {
    Spares& s = g_spares;
    std::unique_lock<std::mutex> lock(s.mutex);
    Resolved place;
    unsigned place_copied = 0;
    for (;;) {
        s.wake.wait(lock, [&] {
            return !s.to_close.empty() || (s.have_pool && !s.failed && s.ready.size() < wanted(s));
        });
        if (!s.to_close.empty()) {
            std::vector<int> fds;
            fds.swap(s.to_close);
            lock.unlock();
            for (int fd : fds) ::close(fd);
            lock.lock();
            continue;
        }
        if (place_copied != s.place_count) {
            place = s.place;
            place_copied = s.place_count;
        }
        const int flags = s.flags;
        const unsigned count = s.pool_count;
        lock.unlock();
        const int fd = open_parent_resolved(place, flags, 0666);
        lock.lock();
        if (count != s.pool_count) {
            if (fd >= 0) s.to_close.push_back(fd);
        } else if (fd < 0) {
            s.failed = true;
        } else {
            s.ready.push_back(fd);
        }
    }
}

}  // namespace

int take_spare_file(const Resolved& r, int flags) {
    Spares& s = g_spares;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.ready.empty() || !pool_serves(s, r, flags)) return -1;
    struct stat st;
    if (r.parent == s.place.parent) {
        // The name still leads to that directory: else the caller's own
        // open says what stands there now (no such directory: 3).
        if (::stat(r.parent.c_str(), &st) != 0 || st.st_dev != s.dev || st.st_ino != s.place_ino) {
            drop_pool(s);
            return -1;
        }
    } else {
        if (r.parent == s.not_plain) return -1;
        if (!plain_directory(r, &st) || st.st_dev != s.dev) {
            s.not_plain = r.parent;
            return -1;
        }
        set_place(s, r, st);
    }
    const int fd = s.ready.back();
    s.ready.pop_back();
    return fd;
}

void keep_spare_files(const Resolved& r, int flags) {
    Spares& s = g_spares;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (pool_serves(s, r, flags) && r.parent == s.place.parent) {
        ++s.made;
    } else {
        // Only a plain directory is a place; a pool is started on its
        // file system, or serves it when it is on the pool's.
        struct stat st;
        if (r.parent == s.not_plain) return;
        if (!plain_directory(r, &st)) {
            s.not_plain = r.parent;
            return;
        }
        if (!pool_serves(s, r, flags) || st.st_dev != s.dev) start_pool(s, r, flags, st);
        set_place(s, r, st);
        ++s.made;
    }
    const std::size_t want = wanted(s);
    if (want == 0 || s.failed) return;
    if (!s.started) {
        s.started = true;
        std::thread(make_ahead).detach();
    }
    if (s.ready.size() < want && s.ready.size() <= want / 2) s.wake.notify_one();
}

}  // namespace os2fs
