// Names: drive letters, current drive and directories, "." and "..", and the
// lookup of every component on the host: exact names first, then names in
// another case where the drive's rule allows them.
#include "os2/codepage.h"
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"
#include "os2/fs/name_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

void append_sep(std::string& path) {
    if (path.empty() || path.back() != '/') path += '/';
}

std::string join(const std::string& dir, const std::string& name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    append_sep(path);
    path += name;
    return path;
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


// True for the upper-case letters of code page 437 (those with a lower case).
bool is_capital(unsigned char c) {
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (int l = 0; l < 256; ++l) {
            unsigned char u = cp437_upper(static_cast<unsigned char>(l));
            if (u != l) t[u] = true;
        }
        return t;
    }();
    return table[c];
}

// A name as the programs write what users type: an upper-case letter and
// no lower-case one.
bool typed_in_capitals(std::string_view name) {
    bool capital = false;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (cp437_upper(c) != c) return false;
        capital = capital || is_capital(c);
    }
    return capital;
}

enum class Fold { None, Directories, Any };

// What a component that does not exist exactly as given may still find:
// on a virtual floppy any entry in another case (one name, any case); on a
// host directory, for a name in capitals, a directory in another case;
// else nothing (names that differ by case are different files).
Fold fold_for(const Resolved& r, const Comp& c) {
    if (c.host) return Fold::None;
    if (r.drive != 0 && r.info.virtual_medium) return Fold::Any;
    return typed_in_capitals(c.name) ? Fold::Directories : Fold::None;
}

// Takes the caller's part of a name apart, resolving "." and ".."
// lexically; ".." never takes comps below floor components (a drive's
// root). *climbed is set when a ".." went above what comps held.
APIRET add_pieces(std::string_view s, unsigned flags, std::vector<Comp>* comps, bool* climbed,
                  std::size_t floor = 0) {
    std::size_t pos = 0;
    while (pos <= s.size()) {
        std::size_t end = pos;
        while (end < s.size() && !is_sep(s[end])) ++end;
        const std::string_view p = s.substr(pos, end - pos);
        const bool last = end == s.size();
        pos = end + 1;
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (comps->size() > floor)
                comps->pop_back();
            else
                *climbed = true;
            continue;
        }
        APIRET rc = check_component(p, last && (flags & RESOLVE_WILDCARDS));
        if (rc) return rc;
        comps->push_back({std::string(p), false});
    }
    return NO_ERROR;
}

// Appends the host name of a component as given (see exact_name) to path;
// returns its length. Names in plain ASCII are their own host names.
std::size_t append_exact(std::string& path, const Comp& c) {
    const std::size_t before = path.size();
    if (c.host || std::all_of(c.name.begin(), c.name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        path += c.name;
    else
        path += cp437_to_utf8(c.name);
    return path.size() - before;
}

// The host name of a component as given.
std::string exact_name(const Comp& c) {
    std::string name;
    append_exact(name, c);
    return name;
}

// Fills out->st for an object whose lstat is lst: a link is what it points
// to; a dangling one stays a name, usable as nothing.
// On a drive whose links stay inside it, a link leads where it leads as if
// the drive's root were the host's: out->target is then a path without
// links, or empty when the link leads nowhere inside the drive.
void take_stat(Resolved* out, const struct stat& lst) {
    out->exists = true;
    out->st = lst;
    out->name_dev = lst.st_dev;
    out->name_ino = lst.st_ino;
    out->link = S_ISLNK(lst.st_mode);
    if (!out->link) return;
    struct stat target;
    if (!out->root_dir) {
        out->target = out->host;  // the host follows it
        if (::stat(out->host.c_str(), &target) == 0) out->st = target;
        return;
    }
    std::string host;
    if (host_path_in_root(*out->root_dir, out->root, below_root(out->root, out->host), true, &host) == 0 &&
        ::stat(host.c_str(), &target) == 0) {
        out->target = std::move(host);
        out->st = target;
    }
}

// The directory a link on the way leads to inside the drive, as a path
// without links; false when it leads nowhere there.
bool link_in_root(const Resolved& r, std::string* dir) {
    std::string host;
    if (host_path_in_root(*r.root_dir, r.root, below_root(r.root, *dir), true, &host) != 0) return false;
    *dir = std::move(host);
    return true;
}

// Finds the host name of one component in a host directory: the name as
// given when it exists (unless exact_missing says it does not), else what
// fold allows, through the directory's name index. dir_st is dir's stat
// when known. *lst receives the lstat of an exact match (*have_lst set).
bool lookup(const std::string& dir, const struct stat* dir_st, const Comp& c, Fold fold, bool at_root,
            bool exact_missing, std::string* host_name, struct stat* lst, bool* have_lst) {
    *have_lst = false;
    *host_name = exact_name(c);
    if (at_root && !c.host && *host_name == MEDIUM_DESCRIPTOR) return false;
    if (!exact_missing && ::lstat(join(dir, *host_name).c_str(), lst) == 0) {
        *have_lst = true;
        return true;
    }
    if (fold == Fold::None || host_name->size() > 255) return false;
    struct stat own;
    if (!dir_st) {
        if (::stat(dir.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) return false;
        dir_st = &own;
    }
    return index_find(dir, *dir_st, c.name, at_root, fold == Fold::Any ? CaseMatch::AnyEntry : CaseMatch::DirectoriesOnly,
                      host_name);
}

// Where a lookup goes on from once the exact names have been tried: the
// component to start at, the directory it lies in (with its stat when
// known), and whether the last component is known not to exist exactly.
struct WalkStart {
    std::size_t first = 0;
    std::string dir;
    struct stat dir_st{};
    bool have_dir_st = false;
    bool last_missing = false;
    bool wild_last = false;  // the last component holds wildcards a find may take
};

// Fills out for the last component, found as host name in dir.
void name_last(Resolved* out, const std::string& dir, const Comp& c, std::string name) {
    out->parent = dir;
    out->last = std::move(name);
    out->last_os2 = c.host ? host_name_to_cp437(c.name) : c.name;
    out->host = join(dir, out->last);
}

// Exact names win over names in another case, so when the whole path
// exists exactly as given one lstat settles every component; else, when
// the directories of the path exist exactly as given, one stat settles
// them all and only the last component is looked up. This keeps deep trees
// cheap. True when out is settled; else *start says where the lookup goes
// on.
bool settle_exactly(Resolved* out, const std::vector<Comp>& comps, unsigned flags, WalkStart* start) {
    const Comp& last = comps.back();
    const bool names_descriptor = out->drive != 0 && !comps[0].host && comps[0].name == MEDIUM_DESCRIPTOR;
    std::string parent_exact = out->root;
    parent_exact.reserve(out->root.size() + 16 * comps.size());
    bool too_long = false;
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) {
        append_sep(parent_exact);
        too_long = append_exact(parent_exact, comps[i]) > 255 || too_long;
    }
    std::string last_exact;
    too_long = append_exact(last_exact, last) > 255 || too_long;
    if (names_descriptor || too_long) return false;
    if (!start->wild_last) {
        if ((flags & RESOLVE_CREATE_UNCHECKED) && fold_for(*out, last) == Fold::None) {
            // The caller creates the name exclusively and comes back on
            // failure: nothing needs to be looked at first.
            name_last(out, parent_exact, last, std::move(last_exact));
            out->unchecked = true;
            return true;
        }
        struct stat lst;
        const std::string host = join(parent_exact, last_exact);
        if (::lstat(host.c_str(), &lst) == 0) {
            name_last(out, parent_exact, last, std::move(last_exact));
            take_stat(out, lst);
            return true;
        }
        start->last_missing = errno == ENOENT;
    }
    if (comps.size() > 1) {
        if (::stat(parent_exact.c_str(), &start->dir_st) == 0 && S_ISDIR(start->dir_st.st_mode)) {
            start->dir = std::move(parent_exact);
            start->first = comps.size() - 1;
            start->have_dir_st = true;
        } else {
            start->last_missing = false;
        }
    }
    return false;
}

// Steps from directory *cur into its entry name (found by lookup, lst its
// lstat when have_lst): on a drive whose links stay inside it, a link is
// taken where it leads inside the drive, so that *cur never holds one.
APIRET step_into(const Resolved& out, std::string* cur, const std::string& name, struct stat lst, bool have_lst,
                 struct stat* cur_st) {
    std::string next = join(*cur, name);
    if (out.root_dir) {
        if (!have_lst && ::lstat(next.c_str(), &lst) != 0) return ERROR_PATH_NOT_FOUND;
        if (S_ISLNK(lst.st_mode) && !link_in_root(out, &next)) return ERROR_PATH_NOT_FOUND;
    }
    if (out.root_dir && S_ISDIR(lst.st_mode)) {
        *cur_st = lst;
    } else if (::stat(next.c_str(), cur_st) != 0 || !S_ISDIR(cur_st->st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    *cur = std::move(next);
    return NO_ERROR;
}

// Looks the components from start.first on up, one directory at a time.
APIRET walk_components(Resolved* out, const std::vector<Comp>& comps, WalkStart& start) {
    std::string& cur = start.dir;
    for (std::size_t i = start.first; i < comps.size(); ++i) {
        const bool is_last = i + 1 == comps.size();
        const bool at_root = out->drive != 0 && i == 0;
        if (is_last && start.wild_last) {
            out->parent = cur;
            out->last_os2 = comps[i].name;
            out->host = join(cur, cp437_to_utf8(comps[i].name));
            return NO_ERROR;
        }
        std::string name;
        struct stat lst{};
        bool have_lst;
        const bool found = lookup(cur, start.have_dir_st ? &start.dir_st : nullptr, comps[i], fold_for(*out, comps[i]),
                                  at_root, is_last && start.last_missing, &name, &lst, &have_lst);
        if (!comps[i].host && cp437_to_utf8(comps[i].name).size() > 255) return ERROR_FILENAME_EXCED_RANGE;
        if (is_last) {
            name_last(out, cur, comps[i], std::move(name));
            if (found) {
                if (!have_lst && ::lstat(out->host.c_str(), &lst) != 0) return NO_ERROR;  // gone meanwhile
                take_stat(out, lst);
            }
            return NO_ERROR;
        }
        if (!found) return ERROR_PATH_NOT_FOUND;
        if (APIRET rc = step_into(*out, &cur, name, lst, have_lst, &start.dir_st)) return rc;
        start.have_dir_st = true;
    }
    return NO_ERROR;
}

// Looks the components up below out->root (see resolve). Unless walk,
// whole paths that exist exactly as given are settled at once; a walk
// (and a lookup that must go component by component anyway, *walked)
// looks at every directory in turn and, on a drive whose links stay
// inside it, takes a link on the way to where it leads inside the drive.
APIRET look_up(Resolved* out, const std::vector<Comp>& comps, unsigned flags, bool walk, bool* walked) {
    *walked = false;
    if (comps.empty()) {
        out->is_root = true;
        out->host = out->root;
        out->parent = out->root;
        out->exists = ::stat(out->root.c_str(), &out->st) == 0;
        if (!out->exists) return ERROR_NOT_READY;
        return NO_ERROR;
    }
    WalkStart start;
    const Comp& last = comps.back();
    start.wild_last = !last.host && (flags & RESOLVE_WILDCARDS) && has_wildcard(last.name);
    if (!walk && settle_exactly(out, comps, flags, &start)) return NO_ERROR;
    if (start.first == 0) start.dir = out->root;
    *walked = start.first == 0;
    return walk_components(out, comps, start);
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

namespace {

// The drive a name gives (0: none), its rest, and whether that rest starts
// at the drive's root.
APIRET drive_of_name(std::string_view* s, int* drive, bool* absolute) {
    *drive = 0;
    if (s->size() >= 2 && (*s)[1] == ':') {
        char l = (*s)[0];
        if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 32);
        if (l < 'A' || l > 'Z') return ERROR_INVALID_DRIVE;
        *drive = l - 'A' + 1;
        s->remove_prefix(2);
        // A bare "X:" names the drive's root (the walker's name for a root
        // directory); "X:NAME" is relative to the drive's current directory.
        *absolute = s->empty() || is_sep((*s)[0]);
        return NO_ERROR;
    }
    *absolute = is_sep((*s)[0]);
    if (*absolute) {
        std::lock_guard<std::mutex> lock(g_mutex);
        *drive = g_current_drive;
    }
    return NO_ERROR;
}

// The components of a name on a drive: the drive's current directory
// first unless the name starts at its root.
APIRET components_on_drive(std::string_view s, int drive, bool absolute, unsigned flags, Resolved* out,
                           std::vector<Comp>* comps) {
    if (APIRET rc = query_fs_drive(drive, &out->info)) return rc;
    out->root = out->info.root;
    if (!absolute) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (drive == 3) init_c_locked();
        for (const auto& c : g_curdir[drive]) comps->push_back({c, false});
    }
    bool climbed = false;
    return add_pieces(s, flags, comps, &climbed);
}

// The components of a name without a drive. Below the host's current
// directory a relative host path does; a name that climbs out of it, or
// names it, is taken from the current directory's absolute path.
APIRET components_without_drive(std::string_view s, unsigned flags, Resolved* out, std::vector<Comp>* comps) {
    out->root.assign(1, '.');  // not = ".": GCC 12 -O3 warns falsely (-Wrestrict)
    bool climbed = false;
    if (APIRET rc = add_pieces(s, flags, comps, &climbed)) return rc;
    if (!climbed && !comps->empty()) return NO_ERROR;
    out->root.assign(1, '/');
    comps->clear();
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return from_errno(errno, ErrCtx::Path);
    for (auto& c : split_host(cwd)) comps->push_back({c, true});
    // When the host's current directory lies on the current drive, ".."
    // stops at that drive's root.
    return add_pieces(s, flags, comps, &climbed, current_drive_depth(*comps));
}

// On a drive whose links stay inside it, a name found with a link in its
// directories is looked up again, every directory in turn, inside the
// drive. Names known to lie inside, or whose directories hold no link,
// stand as found.
APIRET confine_to_drive(Resolved* out, const std::vector<Comp>& comps, unsigned flags) {
    if (out->unchecked || (flags & RESOLVE_CALLER_CONFINES)) {
        out->dirs_unchecked = true;
        return NO_ERROR;
    }
    if (out->exists && known_inside(*out->root_dir, out->host, out->name_dev, out->name_ino)) return NO_ERROR;
    if (dirs_without_links(*out->root_dir, below_root(out->root, out->parent))) {
        if (out->exists) note_inside(*out->root_dir, out->host, out->name_dev, out->name_ino);
        return NO_ERROR;
    }
    Resolved again;
    again.drive = out->drive;
    again.info = std::move(out->info);
    again.root = std::move(out->root);
    again.root_dir = std::move(out->root_dir);
    *out = std::move(again);
    bool walked = false;
    return look_up(out, comps, flags, true, &walked);
}

}  // namespace

APIRET resolve(const char* os2name, Resolved* out, unsigned flags) {
    *out = Resolved{};
    if (!os2name) return ERROR_INVALID_PARAMETER;
    std::string_view s(os2name);
    if (s.empty()) return ERROR_FILE_NOT_FOUND;
    std::vector<Comp> comps;
    comps.reserve(8);
    int drive = 0;
    bool absolute = false;
    if (APIRET rc = drive_of_name(&s, &drive, &absolute)) return rc;
    if (APIRET rc = drive ? components_on_drive(s, drive, absolute, flags, out, &comps)
                          : components_without_drive(s, flags, out, &comps))
        return rc;
    out->drive = drive;
    if (drive)
        if (APIRET rc = confining_root(out->info, &out->root_dir)) return rc;
    bool walked = false;
    const APIRET rc = look_up(out, comps, flags, false, &walked);
    if (rc || !out->root_dir || out->is_root || walked || out->parent == out->root) return rc;
    return confine_to_drive(out, comps, flags);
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
        if (::chdir(followed(r).c_str()) != 0) {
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
    const std::string& dir = followed(r);
    if (r.drive == 0) {
        // A name without a drive: the host's current directory.
        if (::chdir(dir.c_str()) != 0) return from_errno(errno, ErrCtx::Path);
        return NO_ERROR;
    }
    // Components of the resolved path below the drive root, as shown.
    std::string below = dir.substr(std::min(dir.size(), r.root.size()));
    std::vector<std::string> comps;
    for (auto& c : split_host(below)) comps.push_back(host_name_to_cp437(c));
    std::lock_guard<std::mutex> lock(g_mutex);
    if (r.drive == 3) init_c_locked();
    g_curdir[r.drive] = comps;
    if (r.drive == g_current_drive) {
        if (::chdir(dir.c_str()) != 0) return from_errno(errno, ErrCtx::Path);
    }
    return NO_ERROR;
}
