// Unnamed new files opened ahead of need on a thread of their own. A
// restore of many small files makes one unnamed file per file, and making
// one is about a third of what a small file costs the host (an inode taken
// and put on the file system's orphan list); made ahead on another core,
// that cost leaves the path of the restore. They are made in the directory
// the last unnamed file went to, with the same host flags and the same
// confinement, so a file taken from here is exactly what the caller's own
// open would have made. Unnamed, they vanish when the process ends, killed
// or not.
#include "os2/fs/spare_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace os2fs {

namespace {

// Files kept ready: a quarter of those made in the place so far, at most
// this many, so that a directory of a few files (most of a real tree) makes
// few that go unused (each such file costs the host an inode taken and
// given back); the thread is woken when half of them are taken, so that it
// makes them in runs, not one wake-up per file.
constexpr std::size_t READY_FILES = 16;
constexpr std::size_t READY_SHARE = 4;

struct Spares {
    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool have_place = false;
    Resolved place;            // where and how they are made: root, drive, parent
    int flags = 0;
    dev_t place_dev = 0;       // the directory the place named when it was set
    ino_t place_ino = 0;
    unsigned place_count = 0;  // changes with the place: files of an older one go
    std::size_t made_in_place = 0;
    bool failed = false;       // the last open ahead failed: none until the place changes
    std::vector<int> ready;
    std::vector<int> to_close;
};

// Never destroyed: the thread may still wait on it while the process ends.
Spares& g_spares = *new Spares;

std::size_t wanted(const Spares& s) {
    const std::size_t share = s.made_in_place / READY_SHARE;
    return share < READY_FILES ? share : READY_FILES;
}

bool same_place(const Spares& s, const Resolved& r, int flags) {
    return s.have_place && s.flags == flags && s.place.root_dir == r.root_dir && s.place.drive == r.drive &&
           s.place.dirs_unchecked == r.dirs_unchecked && s.place.parent == r.parent && s.place.root == r.root;
}

void close_all(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

void make_ahead() {
    Spares& s = g_spares;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] {
            return !s.to_close.empty() || (s.have_place && !s.failed && s.ready.size() < wanted(s));
        });
        if (!s.to_close.empty()) {
            std::vector<int> fds;
            fds.swap(s.to_close);
            lock.unlock();
            close_all(fds);
            lock.lock();
            continue;
        }
        const Resolved place = s.place;
        const int flags = s.flags;
        const unsigned count = s.place_count;
        lock.unlock();
        const int fd = open_resolved(place, place.parent, flags, 0666);
        lock.lock();
        if (count != s.place_count) {
            if (fd >= 0) s.to_close.push_back(fd);
        } else if (fd < 0) {
            s.failed = true;
        } else {
            s.ready.push_back(fd);
        }
    }
}

void drop_place(Spares& s) {
    s.to_close.insert(s.to_close.end(), s.ready.begin(), s.ready.end());
    s.ready.clear();
    s.have_place = false;
    s.place = Resolved{};
    ++s.place_count;
    s.wake.notify_one();
}

}  // namespace

int take_spare_file(const Resolved& r, int flags) {
    Spares& s = g_spares;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.ready.empty() || !same_place(s, r, flags)) return -1;
    // The name still leads to that directory: else the caller's own open
    // says what stands there now (no such directory: 3).
    struct stat st;
    if (::stat(r.parent.c_str(), &st) != 0 || st.st_dev != s.place_dev || st.st_ino != s.place_ino) {
        drop_place(s);
        return -1;
    }
    const int fd = s.ready.back();
    s.ready.pop_back();
    return fd;
}

void keep_spare_files(const Resolved& r, int flags) {
    Spares& s = g_spares;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!same_place(s, r, flags)) {
        s.to_close.insert(s.to_close.end(), s.ready.begin(), s.ready.end());
        s.ready.clear();
        s.place = Resolved{};
        s.place.drive = r.drive;
        s.place.root = r.root;
        s.place.parent = r.parent;
        s.place.root_dir = r.root_dir;
        s.place.dirs_unchecked = r.dirs_unchecked;
        s.flags = flags;
        s.have_place = true;
        s.made_in_place = 0;
        s.failed = false;
        ++s.place_count;
        if (!s.to_close.empty()) s.wake.notify_one();
    }
    ++s.made_in_place;
    const std::size_t want = wanted(s);
    if (want == 0 || s.failed) return;
    if (want == 1 && s.made_in_place == READY_SHARE) {
        // The first file to be made ahead here: which directory the place
        // names now, for take_spare_file to check.
        struct stat st;
        if (::stat(r.parent.c_str(), &st) != 0) {
            drop_place(s);
            return;
        }
        s.place_dev = st.st_dev;
        s.place_ino = st.st_ino;
        if (!s.started) {
            s.started = true;
            std::thread(make_ahead).detach();
        }
    }
    if (s.ready.size() < want && s.ready.size() <= want / 2) s.wake.notify_one();
}

}  // namespace os2fs
