// Drives: ZARN_DRIVE_<L> mappings, resolved at every access, and the medium
// properties of a directory (host, or the .zarn-medium descriptor).
#include "os2/fs/fs_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace os2fs {

namespace {

bool parse_bool(std::string v, bool* out) {
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "yes" || v == "true" || v == "1" || v == "on") {
        *out = true;
        return true;
    }
    if (v == "no" || v == "false" || v == "0" || v == "off") {
        *out = false;
        return true;
    }
    return false;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Reads the descriptor of a directory medium, if there is one.
void read_descriptor_now(DriveInfo* d) {
    std::string path = d->root + "/" + MEDIUM_DESCRIPTOR;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // a file of the root, never a link
    if (fd < 0) return;
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    d->virtual_medium = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        bool b;
        if (key == "capacity") {
            char* e = nullptr;
            unsigned long long v = std::strtoull(value.c_str(), &e, 10);
            if (e != value.c_str()) {
                d->has_capacity = true;
                d->capacity = v;
            }
        } else if (key == "write-protected") {
            if (parse_bool(value, &b)) d->write_protected = b;
        } else if (key == "formatted") {
            if (parse_bool(value, &b)) d->formatted = b;
        } else if (key == "removable") {
            if (parse_bool(value, &b)) d->removable = b ? 1 : 0;
        }
    }
}

// What the descriptor of a directory said, kept per mapping target so that
// every call does not open it again. The root's device, inode and times
// say whether a descriptor came or went (creating or removing it changes
// the root); the descriptor's own inode, times and size whether it was
// rewritten. A re-pointed link names another root (inode), so the disk
// still changes between two calls. Times within SETTLE_NS of the moment
// they were looked at may hide a change in the same clock tick: such an
// entry is not used, the descriptor is read again.
constexpr std::int64_t SETTLE_NS = 100'000'000;
constexpr std::size_t MAX_KEPT = 32;

std::int64_t ns(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

struct StatKey {
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t mtime = 0, ctime = 0;
    off_t size = 0;
    bool operator==(const StatKey&) const = default;
};

StatKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino, ns(st.st_mtim), ns(st.st_ctim), st.st_size}; }

struct KeptDescriptor {
    StatKey root;
    bool present = false;
    StatKey descriptor;
    DriveInfo said;  // the fields the descriptor sets
};

std::mutex g_kept_mutex;
// Never destroyed: threads may still use it while the process ends.
std::map<std::string, KeptDescriptor>& g_kept = *new std::map<std::string, KeptDescriptor>;

std::int64_t now_ns() {
    struct timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return ns(t);
}

void copy_said(const DriveInfo& from, DriveInfo* to) {
    to->virtual_medium = from.virtual_medium;
    to->has_capacity = from.has_capacity;
    to->capacity = from.capacity;
    to->write_protected = from.write_protected;
    to->formatted = from.formatted;
    to->removable = from.removable;
}

// The descriptor of a directory medium whose root stat is root_st.
void read_descriptor(DriveInfo* d, const struct stat& root_st) {
    const StatKey root = key_of(root_st);
    const std::int64_t now = now_ns();
    const bool root_settled = ns(root_st.st_ctim) + SETTLE_NS < now;
    if (root_settled) {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        auto it = g_kept.find(d->root);
        if (it != g_kept.end() && it->second.root == root && !it->second.present) return;
    }
    const std::string path = d->root + "/" + MEDIUM_DESCRIPTOR;
    struct stat dst;
    const bool present = ::stat(path.c_str(), &dst) == 0;
    if (present && root_settled && ns(dst.st_ctim) + SETTLE_NS < now) {
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        auto it = g_kept.find(d->root);
        if (it != g_kept.end() && it->second.root == root && it->second.present &&
            it->second.descriptor == key_of(dst)) {
            copy_said(it->second.said, d);
            return;
        }
    }
    read_descriptor_now(d);
    if (!root_settled) return;
    KeptDescriptor k;
    k.root = root;
    k.present = present;
    struct stat lst;
    // A dangling link may come to point somewhere without the root changing.
    if (!present && (::lstat(path.c_str(), &lst) == 0 || errno != ENOENT)) return;
    if (present) {
        // Kept only when it did not change while being read.
        struct stat after;
        if (::stat(path.c_str(), &after) != 0 || !(key_of(after) == key_of(dst))) return;
        k.descriptor = key_of(dst);
    }
    copy_said(*d, &k.said);
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    if (g_kept.size() >= MAX_KEPT) g_kept.clear();
    g_kept[d->root] = k;
}

std::uint64_t used_in(const std::string& dir, bool is_root, int depth) {
    if (depth > 64) return 0;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return 0;
    std::uint64_t total = 0;
    while (dirent* e = ::readdir(dp)) {
        const char* n = e->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        if (is_root && !std::strcmp(n, MEDIUM_DESCRIPTOR)) continue;
        std::string p = dir + "/" + n;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) total += used_in(p, false, depth + 1);
        else if (S_ISREG(st.st_mode)) total += round512(static_cast<std::uint64_t>(st.st_size));
    }
    ::closedir(dp);
    return total;
}

bool sysfs_removable(unsigned maj, unsigned min) {
    char path[128];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u", maj, min);
    char real[4096];
    if (!::realpath(path, real)) return false;
    std::string dev = real;
    for (int i = 0; i < 2; ++i) {
        std::ifstream f(dev + "/removable");
        int v = 0;
        if (f >> v) return v == 1;
        auto slash = dev.rfind('/');
        if (slash == std::string::npos) break;
        dev.erase(slash);  // a partition: ask the disk that holds it
    }
    return false;
}

}  // namespace

std::uint64_t round512(std::uint64_t n) { return (n + 511) / 512 * 512; }

APIRET query_drive(int number, DriveInfo* out) {
    if (number < 1 || number > 26) return ERROR_INVALID_DRIVE;
    *out = DriveInfo{};
    out->number = number;
    if (!drive_target(number, &out->root)) return ERROR_NOT_READY;
    struct stat st;
    if (::stat(out->root.c_str(), &st) != 0) return ERROR_NOT_READY;
    if (S_ISDIR(st.st_mode)) {
        out->kind = DriveKind::Directory;
        out->root_dev = st.st_dev;
        out->root_ino = st.st_ino;
        read_descriptor(out, st);
        return NO_ERROR;
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        out->kind = DriveKind::Medium;
        out->is_block = S_ISBLK(st.st_mode);
        return NO_ERROR;
    }
    return ERROR_NOT_READY;
}

APIRET query_fs_drive(int number, DriveInfo* out) {
    APIRET rc = query_drive(number, out);
    if (rc) return rc;
    if (out->kind == DriveKind::Medium) return ERROR_NOT_DOS_DISK;
    if (!out->formatted) return ERROR_NOT_DOS_DISK;
    return NO_ERROR;
}

std::uint64_t medium_used_bytes(const std::string& root) { return used_in(root, true, 0); }

bool host_path_removable(const std::string& host) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return false;
    dev_t dev = S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
    return sysfs_removable(major(dev), minor(dev));
}

int drive_fixed(const DriveInfo& d) {
    if (d.kind == DriveKind::Medium) {
        if (!d.is_block) return 0;  // an image file is a floppy
        return host_path_removable(d.root) ? 0 : 1;
    }
    if (d.removable >= 0) return d.removable ? 0 : 1;
    if (d.virtual_medium) return 0;  // a virtual floppy is removable unless it says otherwise
    return host_path_removable(d.root) ? 0 : 1;
}

}  // namespace os2fs
