// Per-directory name index. What keeps an index true:
//
// * An inotify watch on every indexed directory, set before the directory
//   is read. The kernel queues the event of a create, delete or rename
//   before the call that made it returns, whoever made it: this thread,
//   another thread, another process. Every lookup first applies the events
//   queued so far, under the index lock. So a name that exists when a
//   lookup starts is in the index, however coarse the directory's
//   timestamps are and however many changes fall into one tick of them;
//   the layer's own creates, deletes and renames come in the same way.
// * Indexes are kept by the directory's device and inode: a path that now
//   names another directory (a re-pointed drive link, a renamed parent)
//   finds another index. A deleted directory's index goes with its watch.
// * Where no watch can be set (no inotify, no watches left, a network or
//   FUSE file system, whose changes made elsewhere are not reported), the
//   directory is read at each lookup, as it would be without an index.
#include "os2/fs/name_index.h"

#include "os2/codepage.h"
#include "os2/fs/fs_internal.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace os2fs {

namespace {

struct Entry {
    std::string host;    // the host name
    unsigned char type;  // DT_DIR, DT_REG, DT_LNK or DT_UNKNOWN
};

// Entries sharing one key, in byte order of their host names.
using Entries = std::vector<Entry>;

struct DirIndex {
    int wd = -1;
    std::unordered_map<std::string, Entries> by_key;
    std::size_t entries = 0;
    std::uint64_t last_use = 0;
};

using DirKey = std::pair<dev_t, ino_t>;

constexpr std::uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                  IN_UNMOUNT | IN_ONLYDIR;
// Directories and entries kept at most; the least recently used index goes.
constexpr std::size_t MAX_DIRECTORIES = 64;
constexpr std::size_t MAX_ENTRIES = 1u << 20;

std::mutex g_mutex;
int g_inotify = -2;  // -2: not opened yet, -1: not available
// Never destroyed: threads may still use them while the process ends.
std::map<DirKey, DirIndex>& g_indexes = *new std::map<DirKey, DirIndex>;
std::unordered_map<int, DirKey>& g_by_watch = *new std::unordered_map<int, DirKey>;
std::vector<char>& g_events = *new std::vector<char>(64 * 1024);
std::uint64_t g_clock = 0;
std::size_t g_listings = 0;

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(cp437_upper(static_cast<unsigned char>(c)));
    return out;
}

// The key of a host name; false for a name no OS/2 name can give (one
// that shows a "?").
bool key_of(std::string_view host, std::string* key) {
    bool lossless = false;
    std::string shown = host_name_to_cp437(host, &lossless);
    if (!lossless) return false;
    *key = upper(shown);
    return true;
}

void add_entry(DirIndex& d, std::string_view host, unsigned char type) {
    std::string key;
    if (!key_of(host, &key)) return;
    Entries& list = d.by_key[key];
    auto at = std::lower_bound(list.begin(), list.end(), host,
                               [](const Entry& e, std::string_view h) { return e.host < h; });
    if (at != list.end() && at->host == host) {
        at->type = type;
        return;
    }
    list.insert(at, Entry{std::string(host), type});
    ++d.entries;
}

void remove_entry(DirIndex& d, std::string_view host) {
    std::string key;
    if (!key_of(host, &key)) return;
    auto it = d.by_key.find(key);
    if (it == d.by_key.end()) return;
    Entries& list = it->second;
    for (auto e = list.begin(); e != list.end(); ++e) {
        if (e->host != host) continue;
        list.erase(e);
        --d.entries;
        break;
    }
    if (list.empty()) d.by_key.erase(it);
}

void forget(std::map<DirKey, DirIndex>::iterator it, bool remove_watch) {
    if (remove_watch) ::inotify_rm_watch(g_inotify, it->second.wd);
    g_by_watch.erase(it->second.wd);
    g_indexes.erase(it);
}

void forget_all() {
    while (!g_indexes.empty()) forget(g_indexes.begin(), true);
}

void apply(const inotify_event& ev, const char* name_bytes) {
    if (ev.mask & IN_Q_OVERFLOW) {
        forget_all();  // events were lost: nothing kept can be trusted
        return;
    }
    auto w = g_by_watch.find(ev.wd);
    if (w == g_by_watch.end()) return;
    auto it = g_indexes.find(w->second);
    if (it == g_indexes.end()) return;
    if (ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
        forget(it, !(ev.mask & IN_IGNORED));
        return;
    }
    std::string_view name(ev.len ? name_bytes : "");
    if (name.empty()) return;
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) add_entry(it->second, name, (ev.mask & IN_ISDIR) ? DT_DIR : DT_UNKNOWN);
    if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) remove_entry(it->second, name);
}

// Applies every event queued so far.
void catch_up() {
    if (g_inotify < 0) return;
    constexpr std::size_t LARGEST_EVENT = sizeof(inotify_event) + NAME_MAX + 1;
    for (;;) {
        ssize_t n = ::read(g_inotify, g_events.data(), g_events.size());
        if (n <= 0) return;  // EAGAIN: the queue is empty
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, g_events.data() + at, sizeof ev);
            apply(ev, g_events.data() + at + sizeof ev);  // the name, zero-padded, follows
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
        }
        // A read takes every queued event that fits: room left for the
        // largest event means the queue was empty.
        if (g_events.size() - static_cast<std::size_t>(n) >= LARGEST_EVENT) return;
    }
}

// File systems whose changes made on another machine or by a user-space
// server are not reported to inotify.
bool changes_reported(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFE534D42:  // SMB2
        case 0xFF534D42:  // CIFS
        case 0x65735546:  // FUSE
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x6B414653:  // kAFS
        case 0x01161970:  // GFS2
        case 0x7461636F:  // OCFS2
        case 0x0BD00BD0:  // Lustre
            return false;
        default:
            return true;
    }
}

// Reads a directory into d (which must be empty). False when it cannot be
// read or is not the directory dir_st describes any more.
bool read_directory(const std::string& dir, const struct stat& dir_st, DirIndex& d, bool* reported) {
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return false;
    ++g_listings;
    struct stat now;
    bool same = ::fstat(::dirfd(dp), &now) == 0 && now.st_dev == dir_st.st_dev && now.st_ino == dir_st.st_ino;
    if (reported) *reported = same && changes_reported(::dirfd(dp));
    while (dirent* e = ::readdir(dp)) {
        const char* n = e->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        add_entry(d, n, e->d_type);
    }
    ::closedir(dp);
    return same;
}

std::size_t entries_kept() {
    std::size_t total = 0;
    for (const auto& [key, d] : g_indexes) total += d.entries;
    return total;
}

void make_room(const DirKey& keep) {
    while (g_indexes.size() > MAX_DIRECTORIES || (g_indexes.size() > 1 && entries_kept() > MAX_ENTRIES)) {
        auto oldest = g_indexes.end();
        for (auto it = g_indexes.begin(); it != g_indexes.end(); ++it)
            if (it->first != keep && (oldest == g_indexes.end() || it->second.last_use < oldest->second.last_use))
                oldest = it;
        if (oldest == g_indexes.end()) return;
        forget(oldest, true);
    }
}

// The index of a directory, built when there is none. nullptr when none
// can be kept; *once then holds the directory as read now.
DirIndex* index_of(const std::string& dir, const struct stat& dir_st, DirIndex* once) {
    const DirKey key{dir_st.st_dev, dir_st.st_ino};
    auto it = g_indexes.find(key);
    if (it != g_indexes.end()) return &it->second;
    if (g_inotify == -2) g_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (g_inotify < 0) {
        g_inotify = -1;
        read_directory(dir, dir_st, *once, nullptr);
        return nullptr;
    }
    // Watch first, then read: whatever changes after the watch is set
    // comes as an event, applied after the listing, in order.
    const int wd = ::inotify_add_watch(g_inotify, dir.c_str(), WATCHED);
    DirIndex fresh;
    bool reported = false;
    bool same = read_directory(dir, dir_st, wd >= 0 ? fresh : *once, &reported);
    if (wd < 0) return nullptr;
    if (!same || !reported || g_by_watch.count(wd)) {
        // Not the directory asked for any more, changes not reported, or
        // the watch belongs to a directory kept under another key.
        if (!g_by_watch.count(wd)) ::inotify_rm_watch(g_inotify, wd);
        *once = std::move(fresh);
        return nullptr;
    }
    fresh.wd = wd;
    g_by_watch[wd] = key;
    DirIndex& d = g_indexes[key] = std::move(fresh);
    make_room(key);
    return &d;
}

bool is_directory(const std::string& dir, const Entry& e) {
    if (e.type == DT_DIR) return true;
    if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
    struct stat st;
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += e.host;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool index_find(const std::string& dir, const struct stat& dir_st, std::string_view name, bool at_root,
                CaseMatch match, std::string* host_name) {
    const std::string key = upper(name);
    std::lock_guard<std::mutex> lock(g_mutex);
    catch_up();
    DirIndex once;
    DirIndex* d = index_of(dir, dir_st, &once);
    if (!d) d = &once;
    d->last_use = ++g_clock;
    auto it = d->by_key.find(key);
    if (it == d->by_key.end()) return false;
    for (const Entry& e : it->second) {
        if (at_root && e.host == MEDIUM_DESCRIPTOR) continue;
        if (match == CaseMatch::DirectoriesOnly && !is_directory(dir, e)) continue;
        *host_name = e.host;
        return true;
    }
    return false;
}

std::size_t index_listings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_listings;
}

}  // namespace os2fs
