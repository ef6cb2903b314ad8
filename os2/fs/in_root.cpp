// A directory drive's root as the root of the file system: the host's own
// resolution (openat2 with RESOLVE_IN_ROOT on a descriptor of the root)
// decides where a symbolic link leads, so that no link in a tree can lead
// out of the drive the user mapped. A drive whose root is the host's root
// (C: by default) needs none of it.
#include "os2/fs/fs_internal.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <unordered_map>

namespace os2fs {

namespace {

std::mutex g_mutex;
// Per mapping target. Never destroyed: threads may still use it while the
// process ends.
std::map<std::string, std::shared_ptr<const RootDir>>& g_roots = *new std::map<std::string, std::shared_ptr<const RootDir>>;
constexpr std::size_t MAX_KEPT = 32;

// Names found to lead to an object inside their drive, with that object:
// a name whose lstat shows the same object again still leads to it inside
// the drive (only a rename could take the object out), so the calls a
// program makes for one file look at its directories once. Never
// destroyed: threads may still use it while the process ends.
struct Inside {
    const RootDir* root = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
};
std::mutex g_inside_mutex;
std::unordered_map<std::string, Inside>& g_inside = *new std::unordered_map<std::string, Inside>;
constexpr std::size_t MAX_INSIDE = 4096;

// The host path the kernel gives an open descriptor.
bool path_of(int fd, std::string* out) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
    out->assign(buf, static_cast<std::size_t>(n));
    return true;
}

bool is_host_root(dev_t dev, ino_t ino) {
    static const struct stat host_root = [] {
        struct stat st{};
        ::stat("/", &st);
        return st;
    }();
    return dev == host_root.st_dev && ino == host_root.st_ino;
}

// openat2 of path from dir with the given resolve flags. EAGAIN: a rename
// elsewhere raced with the walk; the host asks to try again.
int open_how_resolved(int dir, const std::string& path, int flags, mode_t mode, std::uint64_t resolve) {
    struct open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    for (int tries = 0; tries < 16; ++tries) {
        fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) break;
    }
    return static_cast<int>(fd);
}

}  // namespace

RootDir::~RootDir() {
    if (fd >= 0) ::close(fd);
}

APIRET confining_root(const DriveInfo& info, std::shared_ptr<const RootDir>* out) {
    out->reset();
    if (info.kind != DriveKind::Directory || is_host_root(info.root_dev, info.root_ino)) return NO_ERROR;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_roots.find(info.root);
        if (it != g_roots.end() && it->second->dev == info.root_dev && it->second->ino == info.root_ino) {
            *out = it->second;
            return NO_ERROR;
        }
    }
    auto dir = std::make_shared<RootDir>();
    dir->fd = ::open(info.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (dir->fd < 0 || ::fstat(dir->fd, &st) != 0 || !path_of(dir->fd, &dir->real)) return ERROR_NOT_READY;
    dir->dev = st.st_dev;
    dir->ino = st.st_ino;
    if (is_host_root(dir->dev, dir->ino)) return NO_ERROR;  // re-pointed meanwhile
    if (dir->real == "/") return ERROR_NOT_READY;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_roots.size() >= MAX_KEPT) g_roots.clear();
    g_roots[info.root] = dir;
    *out = std::move(dir);
    return NO_ERROR;
}

std::string_view below_root(const std::string& root, const std::string& host) {
    std::string_view rel(host);
    rel.remove_prefix(std::min(root.size(), rel.size()));
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return rel.empty() ? std::string_view(".") : rel;
}

int open_in_root(const RootDir& root, std::string_view rel, int flags, mode_t mode, bool links_allowed) {
    return open_how_resolved(root.fd, std::string(rel), flags, mode,
                             RESOLVE_IN_ROOT | (links_allowed ? 0 : RESOLVE_NO_SYMLINKS));
}

int host_path_in_root(const RootDir& root, const std::string& root_name, std::string_view rel, bool follow,
                      std::string* host) {
    const int fd = open_in_root(root, rel, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0, true);
    if (fd < 0) return errno;
    std::string real;
    const bool named = path_of(fd, &real);
    ::close(fd);
    // The kernel's name of an object below the root begins with the root's.
    if (!named || real.compare(0, root.real.size(), root.real) != 0 ||
        (real.size() > root.real.size() && real[root.real.size()] != '/'))
        return ENOENT;
    host->assign(root_name);
    if (real.size() > root.real.size()) {
        if (host->empty() || host->back() != '/') *host += '/';
        host->append(real, root.real.size() + 1, std::string::npos);
    }
    return 0;
}

void note_inside(const RootDir& root, const std::string& host, dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> lock(g_inside_mutex);
    if (g_inside.size() >= MAX_INSIDE) g_inside.clear();
    g_inside[host] = {&root, dev, ino};
}

bool known_inside(const RootDir& root, const std::string& host, dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> lock(g_inside_mutex);
    auto it = g_inside.find(host);
    return it != g_inside.end() && it->second.root == &root && it->second.dev == dev && it->second.ino == ino;
}

bool dirs_without_links(const RootDir& root, std::string_view rel) {
    const int fd = open_in_root(root, rel, O_PATH | O_DIRECTORY | O_CLOEXEC, 0, false);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool beneath_cwd(const Resolved& r, const std::string& host) {
    if (r.drive != 0 || host.empty() || host.front() == '/') return false;
    return !(host == ".." || host.compare(0, 3, "../") == 0);
}

namespace {

bool has_directory_part(const std::string& host) {
    const std::size_t from = host.compare(0, 2, "./") == 0 ? 2 : 0;
    return host.find('/', from) != std::string::npos;
}

}  // namespace

int open_beneath_cwd(const std::string& host, int flags, mode_t mode) {
    const int fd = open_how_resolved(AT_FDCWD, host, flags, mode, RESOLVE_BENEATH);
    if (fd < 0 && errno == EXDEV) errno = ENOTDIR;  // a link on the way leads out: no such directory here
    return fd;
}

bool parent_below_cwd(const Resolved& r) {
    return r.parent != "." && beneath_cwd(r, r.parent);
}

int open_parent_resolved(const Resolved& r, int flags, mode_t mode) {
    if (r.root_dir) return open_in_root(*r.root_dir, below_root(r.root, r.parent), flags, mode, !r.dirs_unchecked);
    if (parent_below_cwd(r)) return open_beneath_cwd(r.parent, flags, mode);
    return ::open(r.parent.c_str(), flags, mode);
}

int open_resolved(const Resolved& r, const std::string& host, int flags, mode_t mode) {
    if (r.root_dir) return open_in_root(*r.root_dir, below_root(r.root, host), flags, mode, !r.dirs_unchecked);
    // Names without a drive that make or change a file stay below the
    // current directory they are taken from.
    // A file in the current directory itself (the log, the catalog) may be
    // a link the user keeps there on purpose: only a directory on the way
    // could lead a tree's names elsewhere.
    const bool changes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    if (changes && beneath_cwd(r, host) && has_directory_part(host)) return open_beneath_cwd(host, flags, mode);
    return ::open(host.c_str(), flags, mode);
}

}  // namespace os2fs
