// Names: drive letters, current drive and directories, "." and "..", and the
// case-insensitive lookup of every component on the host.
#include "os2/codepage.h"
#include "os2/fat.h"
#include "os2/fs_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace os2fs {

namespace {

std::mutex g_mutex;
int g_current_drive = 3;  // C:
// Per drive: components in code page 437. Never destroyed: threads may
// still use it while the process ends.
std::vector<std::string>* g_curdir = new std::vector<std::string>[27];
bool g_c_initialised = false;

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::vector<std::string> split_host(const std::string& path) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) out.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (cp437_upper(static_cast<unsigned char>(a[i])) != cp437_upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// C:'s current directory starts as the host's current directory when that
// lies below C:'s root. Called with g_mutex held.
void init_c_locked() {
    if (g_c_initialised) return;
    g_c_initialised = true;
    DriveInfo info;
    if (query_drive(3, &info) != NO_ERROR || info.kind != DriveKind::Directory) return;
    char cwd[PATH_MAX];
    char root[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd) || !::realpath(info.root.c_str(), root)) return;
    auto r = split_host(root);
    auto c = split_host(cwd);
    if (c.size() < r.size() || !std::equal(r.begin(), r.end(), c.begin())) return;
    for (std::size_t i = r.size(); i < c.size(); ++i) g_curdir[3].push_back(host_name_to_cp437(c[i]));
}

struct Comp {
    std::string name;  // code page 437, or a host name when host is set
    bool host = false;
};

// A name without a drive starts from the host's current directory. When
// that lies on the current drive, ".." must not climb above the drive's
// root: returns how many leading components of cwd form that root, or 0
// when the directory lies on no drive (a plain host path).
std::size_t current_drive_depth(const std::vector<Comp>& cwd) {
    int drive;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        drive = g_current_drive;
    }
    DriveInfo info;
    char root[PATH_MAX];
    if (query_drive(drive, &info) != NO_ERROR || info.kind != DriveKind::Directory ||
        !::realpath(info.root.c_str(), root))
        return 0;
    const auto r = split_host(root);
    if (cwd.size() < r.size()) return 0;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (cwd[i].name != r[i]) return 0;
    return r.size();
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The common case of resolve: every component exists with exactly the name
// given. Fills out and returns true then; false leaves the path to the
// component-by-component lookup (missing names, other cases, the medium
// descriptor, wildcards, over-long names).
bool exact_whole_path(Resolved* out, const std::vector<Comp>& comps, bool on_drive, unsigned flags) {
    if (on_drive && !comps[0].host && comps[0].name == MEDIUM_DESCRIPTOR) return false;
    const Comp& last = comps.back();
    if (!last.host && (flags & RESOLVE_WILDCARDS) && has_wildcard(last.name)) return false;
    std::string parent = out->root;
    std::string name;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        name = comps[i].host ? comps[i].name : cp437_to_utf8(comps[i].name);
        if (name.size() > 255) return false;
        if (i + 1 < comps.size()) parent = join(parent, name);
    }
    std::string host = join(parent, name);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return false;
    // A link is what it points to; a dangling one stays a name, usable as nothing.
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::stat(host.c_str(), &target) == 0) st = target;
    }
    out->parent = std::move(parent);
    out->last = std::move(name);
    out->last_os2 = last.host ? host_name_to_cp437(last.name) : last.name;
    out->host = std::move(host);
    out->exists = true;
    out->st = st;
    return true;
}

// Finds the host name of one component in a host directory: exact match
// first, then without regard to case. Returns false when nothing matches.
bool lookup(const std::string& dir, const Comp& c, bool at_root, std::string* host_name) {
    if (c.host) {
        *host_name = c.name;
        struct stat st;
        return ::lstat(join(dir, c.name).c_str(), &st) == 0;
    }
    std::string exact = cp437_to_utf8(c.name);
    if (at_root && exact == MEDIUM_DESCRIPTOR) {
        *host_name = exact;
        return false;
    }
    struct stat st;
    if (::lstat(join(dir, exact).c_str(), &st) == 0) {
        *host_name = exact;
        return true;
    }
    *host_name = exact;
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return false;
    std::vector<std::string> hits;
    while (dirent* e = ::readdir(dp)) {
        const char* n = e->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        if (at_root && !std::strcmp(n, MEDIUM_DESCRIPTOR)) continue;
        bool lossless;
        std::string shown = host_name_to_cp437(n, &lossless);
        if (lossless && same_name(shown, c.name)) hits.emplace_back(n);
    }
    ::closedir(dp);
    if (hits.empty()) return false;
    std::sort(hits.begin(), hits.end());
    *host_name = hits.front();
    return true;
}

}  // namespace

APIRET check_component(std::string_view comp, bool wildcards) {
    if (comp.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
    for (char ch : comp) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) return ERROR_INVALID_NAME;
        if (!wildcards && (c == '*' || c == '?')) return ERROR_INVALID_NAME;
    }
    return NO_ERROR;
}

bool is_descriptor(const Resolved& r) {
    return r.drive != 0 && r.parent == r.root && r.last == MEDIUM_DESCRIPTOR;
}

APIRET resolve(const char* os2name, Resolved* out, unsigned flags) {
    *out = Resolved{};
    if (!os2name) return ERROR_INVALID_PARAMETER;
    std::string_view s(os2name);
    if (s.empty()) return ERROR_FILE_NOT_FOUND;
    std::vector<Comp> comps;
    int drive = 0;
    bool absolute;
    if (s.size() >= 2 && s[1] == ':') {
        char l = s[0];
        if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 32);
        if (l < 'A' || l > 'Z') return ERROR_INVALID_DRIVE;
        drive = l - 'A' + 1;
        s.remove_prefix(2);
        // A bare "X:" names the drive's root (the walker's name for a root
        // directory); "X:NAME" is relative to the drive's current directory.
        absolute = s.empty() || is_sep(s[0]);
    } else {
        absolute = is_sep(s[0]);
        if (absolute) {
            std::lock_guard<std::mutex> lock(g_mutex);
            drive = g_current_drive;
        }
    }
    if (drive) {
        APIRET rc = query_fs_drive(drive, &out->info);
        if (rc) return rc;
        out->root = out->info.root;
        if (!absolute) {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (drive == 3) init_c_locked();
            for (const auto& c : g_curdir[drive]) comps.push_back({c, false});
        }
    } else {
        out->root.assign(1, '/');
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return from_errno(errno, ErrCtx::Path);
        for (auto& c : split_host(cwd)) comps.push_back({c, true});
    }
    out->drive = drive;

    // Split the caller's part, resolving "." and ".." lexically.
    std::vector<std::string_view> pieces;
    {
        std::size_t pos = 0;
        while (pos <= s.size()) {
            std::size_t end = pos;
            while (end < s.size() && !is_sep(s[end])) ++end;
            pieces.push_back(s.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    // ".." stops at the drive's root: comps hold the path below it, except
    // in a name without a drive, which starts with the host's current
    // directory (looked up only when the name climbs).
    std::size_t floor = 0;
    if (drive == 0 && std::find(pieces.begin(), pieces.end(), "..") != pieces.end())
        floor = current_drive_depth(comps);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto p = pieces[i];
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (comps.size() > floor) comps.pop_back();
            continue;
        }
        bool last = i + 1 == pieces.size();
        APIRET rc = check_component(p, last && (flags & RESOLVE_WILDCARDS));
        if (rc) return rc;
        comps.push_back({std::string(p), false});
    }

    std::string cur = out->root;
    if (comps.empty()) {
        out->is_root = true;
        out->host = cur;
        out->parent = cur;
        out->exists = ::stat(cur.c_str(), &out->st) == 0;
        if (!out->exists) return ERROR_NOT_READY;
        return NO_ERROR;
    }
    // Exact names win over case-insensitive ones, so when the whole path
    // exists exactly as given one lstat settles every component.
    if (exact_whole_path(out, comps, drive != 0, flags)) return NO_ERROR;
    // Else, when the directories of the path exist exactly as given, one
    // stat settles them all; only the last component is then looked up.
    // This keeps deep trees cheap.
    std::size_t first = 0;
    if (comps.size() > 1) {
        std::string exact = cur;
        for (std::size_t i = 0; i + 1 < comps.size(); ++i)
            exact = join(exact, comps[i].host ? comps[i].name : cp437_to_utf8(comps[i].name));
        const bool names_descriptor = drive != 0 && !comps[0].host && comps[0].name == MEDIUM_DESCRIPTOR;
        struct stat st;
        if (!names_descriptor && ::stat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            cur = exact;
            first = comps.size() - 1;
        }
    }
    for (std::size_t i = first; i < comps.size(); ++i) {
        bool last = i + 1 == comps.size();
        bool at_root = drive != 0 && i == 0;
        if (last && !comps[i].host && (flags & RESOLVE_WILDCARDS) && has_wildcard(comps[i].name)) {
            out->parent = cur;
            out->last_os2 = comps[i].name;
            out->host = join(cur, cp437_to_utf8(comps[i].name));
            return NO_ERROR;
        }
        std::string name;
        bool found = lookup(cur, comps[i], at_root, &name);
        if (cp437_to_utf8(comps[i].name).size() > 255 && !comps[i].host) return ERROR_FILENAME_EXCED_RANGE;
        if (last) {
            out->parent = cur;
            out->last = name;
            out->last_os2 = comps[i].host ? host_name_to_cp437(comps[i].name) : comps[i].name;
            out->host = join(cur, name);
            if (found) {
                if (::stat(out->host.c_str(), &out->st) == 0) {
                    out->exists = true;
                } else {
                    // a dangling link: present as a name, usable as nothing
                    ::lstat(out->host.c_str(), &out->st);
                    out->exists = true;
                }
            }
            return NO_ERROR;
        }
        if (!found) return ERROR_PATH_NOT_FOUND;
        std::string next = join(cur, name);
        struct stat st;
        if (::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
        cur = next;
    }
    return NO_ERROR;
}

std::vector<std::string> drive_current_dir(int drive) {
    if (drive < 1 || drive > 26) return {};
    std::lock_guard<std::mutex> lock(g_mutex);
    if (drive == 3) init_c_locked();
    return g_curdir[drive];
}

void set_drive_current_dir(int drive, std::vector<std::string> comps) {
    if (drive < 1 || drive > 26) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (drive == 3) init_c_locked();
    g_curdir[drive] = std::move(comps);
}

}  // namespace os2fs

using namespace os2fs;

APIRET DosQueryCurrentDisk(ULONG* pdisknum, ULONG* plogical) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (pdisknum) *pdisknum = static_cast<ULONG>(g_current_drive);
    if (plogical) {
        ULONG map = 1u << 2;  // C: always exists
        for (int d = 1; d <= 26; ++d) {
            std::string var = std::string("ZARN_DRIVE_") + static_cast<char>('A' + d - 1);
            if (std::getenv(var.c_str())) map |= 1u << (d - 1);
        }
        *plogical = map;
    }
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG disknum) {
    if (disknum < 1 || disknum > 26) return ERROR_INVALID_DRIVE;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_current_drive = static_cast<int>(disknum);
        if (disknum == 3) init_c_locked();
        name = std::string(1, static_cast<char>('A' + disknum - 1)) + ":\\";
        for (std::size_t i = 0; i < g_curdir[disknum].size(); ++i) {
            if (i) name += '\\';
            name += g_curdir[disknum][i];
        }
    }
    // Names without a drive follow the host's current directory: move it
    // to the new drive's current directory when that drive is ready.
    Resolved r;
    if (resolve(name.c_str(), &r) == NO_ERROR && r.exists && S_ISDIR(r.st.st_mode)) {
        if (::chdir(r.host.c_str()) != 0) {
            // the drive stays current; the host directory is unchanged
        }
    }
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG disknum, PSZ pBuf, ULONG* pcbBuf) {
    if (!pcbBuf) return ERROR_INVALID_PARAMETER;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        int d = disknum == 0 ? g_current_drive : static_cast<int>(disknum);
        if (d < 1 || d > 26) return ERROR_INVALID_DRIVE;
        if (d == 3) init_c_locked();
        DriveInfo info;
        APIRET rc = query_fs_drive(d, &info);
        if (rc == ERROR_NOT_DOS_DISK) rc = fat_ready(d);
        if (rc) return rc;
        for (const auto& c : g_curdir[d]) {
            if (!text.empty()) text += '\\';
            text += c;
        }
    }
    if (*pcbBuf < text.size() + 1 || !pBuf) {
        *pcbBuf = static_cast<ULONG>(text.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, text.c_str(), text.size() + 1);
    *pcbBuf = static_cast<ULONG>(text.size() + 1);
    return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
    Resolved r;
    APIRET rc = resolve(pszDir, &r);
    if (rc) return rc == ERROR_NOT_DOS_DISK ? fat_set_current_dir(pszDir) : rc;
    if (!r.exists || !S_ISDIR(r.st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (r.drive == 0) {
        // A name without a drive: the host's current directory.
        if (::chdir(r.host.c_str()) != 0) return from_errno(errno, ErrCtx::Path);
        return NO_ERROR;
    }
    // Components of the resolved path below the drive root, as shown.
    std::string below = r.host.substr(std::min(r.host.size(), r.root.size()));
    std::vector<std::string> comps;
    for (auto& c : split_host(below)) comps.push_back(host_name_to_cp437(c));
    std::lock_guard<std::mutex> lock(g_mutex);
    if (r.drive == 3) init_c_locked();
    g_curdir[r.drive] = comps;
    if (r.drive == g_current_drive) {
        if (::chdir(r.host.c_str()) != 0) return from_errno(errno, ErrCtx::Path);
    }
    return NO_ERROR;
}
