// Case-folded name index of host directories, kept per directory and keyed
// by its device, inode, modification and change times (nanoseconds).
//
// Rules that keep it from ever giving an answer a fresh read would not:
// * Callers look a name up exactly (lstat) first; the index only serves
//   names that are not there as given.
// * A kept index is used only while the directory's key is unchanged. Any
//   change by anyone moves the times, and the directory is read again.
// * A name found in a kept index is checked with lstat before it is used;
//   if it is gone the directory is read again.
// * Clocks tick coarsely on some file systems: a change made in the same
//   tick as the one the key shows can leave the times as they were. An
//   index read while the change time was that recent (or taken in place
//   after the layer's own create) is trusted for one second only, then the
//   directory is read again; an index read well after the last change
//   (settled) is trusted for as long as the key holds.
#include "os2/dir_index.h"

#include "os2/codepage.h"
#include "os2/fs_internal.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace os2fs {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto UNSETTLED_TRUST = std::chrono::seconds(1);
// Larger than any file-system clock tick.
constexpr std::int64_t SETTLE_NS = 100'000'000;
constexpr std::size_t MAX_DIRS = 16;
constexpr std::size_t MAX_NAMES = 200'000;

std::int64_t ns(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

struct Key {
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    bool operator==(const Key&) const = default;
};

Key key_of(const struct stat& st) { return {st.st_dev, st.st_ino, ns(st.st_mtim), ns(st.st_ctim)}; }

struct Index {
    Key key;
    Clock::time_point read_at;
    bool settled = false;
    std::uint64_t last_use = 0;
    // upper-case code page 437 name -> host names, in byte order
    std::unordered_map<std::string, std::vector<std::string>> names;
};

using DirId = std::pair<dev_t, ino_t>;

std::mutex g_mutex;
// Never destroyed: threads may still use it while the process ends.
std::map<DirId, Index>& g_dirs = *new std::map<DirId, Index>;
std::uint64_t g_uses = 0;

std::string fold(std::string_view cp437) {
    std::string out(cp437);
    for (auto& c : out) c = static_cast<char>(cp437_upper(static_cast<unsigned char>(c)));
    return out;
}

bool is_dot(const char* n) { return !std::strcmp(n, ".") || !std::strcmp(n, ".."); }

std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The first usable host name of a list (byte order), the descriptor
// skipped where asked.
const std::string* first_of(const std::vector<std::string>& hits, bool skip_descriptor) {
    for (const auto& h : hits)
        if (!skip_descriptor || h != MEDIUM_DESCRIPTOR) return &h;
    return nullptr;
}

void add_name(Index& idx, const char* host) {
    bool lossless;
    std::string shown = host_name_to_cp437(host, &lossless);
    if (!lossless) return;
    auto& list = idx.names[fold(shown)];
    list.insert(std::upper_bound(list.begin(), list.end(), std::string(host)), host);
}

// Reads dir into a new index. False when it cannot be read.
bool read_dir(const std::string& dir, const struct stat& dir_st, Index* out, std::size_t* count) {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out->read_at = Clock::now();
    out->key = key_of(dir_st);
    out->settled = ns(dir_st.st_ctim) + SETTLE_NS < ns(now);
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return false;
    *count = 0;
    while (dirent* e = ::readdir(dp)) {
        if (is_dot(e->d_name)) continue;
        add_name(*out, e->d_name);
        ++*count;
    }
    ::closedir(dp);
    return true;
}

bool usable(const Index& idx, const Key& key) {
    return idx.key == key && (idx.settled || Clock::now() - idx.read_at < UNSETTLED_TRUST);
}

void keep(const DirId& id, Index&& idx) {
    std::lock_guard<std::mutex> lock(g_mutex);
    idx.last_use = ++g_uses;
    g_dirs[id] = std::move(idx);
    while (g_dirs.size() > MAX_DIRS) {
        auto oldest = std::min_element(g_dirs.begin(), g_dirs.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        g_dirs.erase(oldest);
    }
}

}  // namespace

bool dir_index_find(const std::string& dir, const struct stat& dir_st, const std::string& name,
                    bool skip_descriptor, std::string* host_name, struct stat* lst, bool* have_lst) {
    *have_lst = false;
    const DirId id{dir_st.st_dev, dir_st.st_ino};
    const Key key = key_of(dir_st);
    const std::string folded = fold(name);
    {
        std::string candidate;
        bool kept = false;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_dirs.find(id);
            if (it != g_dirs.end() && usable(it->second, key)) {
                kept = true;
                it->second.last_use = ++g_uses;
                auto hit = it->second.names.find(folded);
                if (hit != it->second.names.end())
                    if (const std::string* h = first_of(hit->second, skip_descriptor)) candidate = *h;
            }
        }
        if (kept && candidate.empty()) return false;
        if (kept && ::lstat(join(dir, candidate).c_str(), lst) == 0) {
            *host_name = candidate;
            *have_lst = true;
            return true;
        }
        // no usable index, or its name is gone: read the directory
    }
    Index idx;
    std::size_t count = 0;
    if (!read_dir(dir, dir_st, &idx, &count)) return false;
    const std::string* found = nullptr;
    auto hit = idx.names.find(folded);
    if (hit != idx.names.end()) found = first_of(hit->second, skip_descriptor);
    if (found) *host_name = *found;
    bool ok = found != nullptr;
    if (count <= MAX_NAMES) keep(id, std::move(idx));
    return ok;
}

void dir_index_created(const std::string& dir, const std::string& host_name) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_dirs.find({st.st_dev, st.st_ino});
    if (it == g_dirs.end()) return;
    Index& idx = it->second;
    // Only an index that was current can take the name; another change may
    // have come with ours, so it is trusted for the unsettled time only.
    if (!(idx.settled || Clock::now() - idx.read_at < UNSETTLED_TRUST)) {
        g_dirs.erase(it);
        return;
    }
    add_name(idx, host_name.c_str());
    idx.key = key_of(st);
    if (idx.settled) {
        idx.settled = false;
        idx.read_at = Clock::now();
    }
}

}  // namespace os2fs
