// DosFindFirst / DosFindNext / DosFindClose: OS/2 wildcards, attribute
// filtering, levels FIL_STANDARD and FIL_QUERYEASIZE.
#include "os2/codepage.h"
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace os2fs {

bool wildcard_match(std::string_view p, std::string_view n) {
    if (p == "*" || p == "*.*") return true;  // every name, the usual pattern
    // m[i][j]: pattern p[i..] matches name n[j..].
    const std::size_t P = p.size(), N = n.size();
    std::vector<char> m((P + 1) * (N + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return m[i * (N + 1) + j]; };
    at(P, N) = 1;
    for (std::size_t i = P; i-- > 0;) {
        for (std::size_t j = N + 1; j-- > 0;) {
            char pc = p[i];
            bool r = false;
            bool end_of_part = j == N || n[j] == '.';
            if (pc == '*') {
                r = at(i + 1, j) || (j < N && at(i, j + 1));
            } else if (pc == '?') {
                r = (j < N && at(i + 1, j + 1)) || (end_of_part && at(i + 1, j));
            } else if (pc == '.') {
                r = (j < N && n[j] == '.' && at(i + 1, j + 1)) || (j == N && at(i + 1, j));
            } else {
                r = j < N && cp437_upper(static_cast<unsigned char>(pc)) == cp437_upper(static_cast<unsigned char>(n[j])) &&
                    at(i + 1, j + 1);
            }
            at(i, j) = r;
        }
    }
    return at(0, 0);
}

namespace {

using Entry = FindEntry;

// What a directory listing matched: names only, sorted. What each entry
// is (stat, attributes, EA size) is looked at when it is handed out, so a
// search holds a few bytes per name whatever the directory holds.
struct Listed {
    std::uint32_t host = 0;   // offset of the host name in Search::names
    std::uint32_t shown = 0;  // offset of the code page 437 name (the same when equal)
};

struct Search {
    std::vector<Entry> ready;      // made beforehand ("." and "..", or a FAT volume's), handed out first
    std::string dir;               // host directory of the listed names
    std::string path;              // the host path of the entry being looked at (kept for its room)
    std::string names;             // the names, each ended by a zero byte
    std::vector<Listed> listed;
    std::size_t next = 0;          // ready first, then listed
    ULONG level = FIL_STANDARD;
    ULONG attributes = 0;
    bool handed_unix = false;      // the Linux data of the entry last handed out
    UNIXINFO handed{};
};

std::mutex g_mutex;
// Never destroyed: threads may still use it while the process ends.
std::map<HDIR, std::shared_ptr<Search>>& g_searches = *new std::map<HDIR, std::shared_ptr<Search>>;
HDIR g_next = 2;

bool wanted(ULONG attr, ULONG search) {
    ULONG may = search & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY);
    if (attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY) & ~may) return false;
    ULONG must = (search >> 8) & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED);
    return (attr & must) == must;
}

// Whether an entry of this directory type can be wanted at all: a file is
// never a directory, a directory always is one. Links and unknown types
// are looked at.
bool type_may_be_wanted(unsigned char type, ULONG search) {
    const bool may_dir = (search & FILE_DIRECTORY) != 0;
    const bool must_dir = ((search >> 8) & FILE_DIRECTORY) != 0;
    if (type == DT_DIR) return may_dir;
    if (type == DT_LNK || type == DT_UNKNOWN) return true;
    return !must_dir && type == DT_REG;
}

// cp437_upper as a table: sorting a directory compares its names many times.
const std::array<unsigned char, 256>& upper_table() {
    static const auto table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) t[c] = cp437_upper(static_cast<unsigned char>(c));
        return t;
    }();
    return table;
}

// Name order without regard to case, then byte order.
bool shown_before(const std::array<unsigned char, 256>& upper, const char* a, const char* b) {
    for (const char *p = a, *q = b;; ++p, ++q) {
        unsigned char up = upper[static_cast<unsigned char>(*p)];
        unsigned char uq = upper[static_cast<unsigned char>(*q)];
        if (up != uq) return up < uq;
        if (*p == 0) break;
    }
    return std::strcmp(a, b) < 0;
}

// True when a host name is shown as it is: printable ASCII without a
// backslash (host_name_to_cp437 would give the same bytes).
bool shown_as_is(const char* name) {
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || c == '\\') return false;
    }
    return true;
}

template <typename Buf>
constexpr std::size_t name_offset() {
    return offsetof(Buf, achName);
}

// Writes one entry at either level into the caller's buffer; returns the
// bytes used, or 0 when they do not fit in room.
template <typename Buf>
std::size_t fill_entry(const Entry& e, char* out, std::size_t room) {
    const std::size_t used = name_offset<Buf>() + e.name.size() + 1;
    if (used > room) return 0;
    Buf f{};
    f.fdateCreation = e.st.cdate;
    f.ftimeCreation = e.st.ctime;
    f.fdateLastAccess = e.st.adate;
    f.ftimeLastAccess = e.st.atime;
    f.fdateLastWrite = e.st.wdate;
    f.ftimeLastWrite = e.st.wtime;
    f.cbFile = e.st.size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<ULONG>(e.st.size);
    f.cbFileAlloc = e.st.alloc > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<ULONG>(e.st.alloc);
    f.attrFile = e.st.attr;
    if constexpr (requires { f.cbList; }) f.cbList = e.cb_list;
    f.cchName = static_cast<UCHAR>(e.name.size());
    std::memcpy(f.achName, e.name.data(), e.name.size());
    std::memcpy(out, &f, used);
    return used;
}

// Status of a host object as a find entry; false when it is not one to
// hand out (gone, a device, a pipe, a socket, or not wanted by the search).
// A symbolic link is an entry of its own, never what it points at: links
// to directories are never descended, and dangling ones are still links.
bool make_entry(const Search& s, const std::string& host, std::string_view shown, Entry* e) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return false;  // devices, pipes, sockets are not files to back up
    e->cb_list = 4;
    if (S_ISLNK(st.st_mode))
        status_of_link(host, st, &e->st);
    else if (s.level == FIL_QUERYEASIZE)
        status_and_ea_size(host, -1, st, &e->st, &e->cb_list);
    else
        status_of(host, -1, st, &e->st);
    if (!wanted(e->st.attr, s.attributes)) return false;
    e->name.assign(shown);
    e->has_host_data = true;
    unix_info_of(st, &e->host_data);
    return true;
}

// The next entry to hand out, or false at the end. s.next is left on it.
bool peek(Search& s, Entry* e) {
    while (s.next < s.ready.size() + s.listed.size()) {
        if (s.next < s.ready.size()) {
            *e = s.ready[s.next];
            return true;
        }
        const Listed& l = s.listed[s.next - s.ready.size()];
        s.path.assign(s.dir);
        if (s.path.back() != '/') s.path += '/';
        s.path += s.names.c_str() + l.host;
        if (make_entry(s, s.path, s.names.c_str() + l.shown, e)) return true;
        ++s.next;
    }
    return false;
}

APIRET fill(Search& s, PVOID pfindbuf, ULONG cbBuf, ULONG* pcFileNames) {
    ULONG max = *pcFileNames ? *pcFileNames : 1;
    *pcFileNames = 0;
    auto* buf = static_cast<char*>(pfindbuf);
    std::size_t pos = 0;
    std::size_t last = 0;
    ULONG count = 0;
    Entry e;
    while (count < max && peek(s, &e)) {
        if (!buf) return ERROR_INVALID_PARAMETER;
        const std::size_t room = pos < cbBuf ? cbBuf - pos : 0;
        const std::size_t used = s.level == FIL_STANDARD ? fill_entry<FILEFINDBUF3>(e, buf + pos, room)
                                                         : fill_entry<FILEFINDBUF4>(e, buf + pos, room);
        if (used == 0) break;
        if (count) {
            static_assert(offsetof(FILEFINDBUF3, oNextEntryOffset) == 0 &&
                          offsetof(FILEFINDBUF4, oNextEntryOffset) == 0);
            ULONG off = static_cast<ULONG>(pos - last);
            std::memcpy(buf + last, &off, sizeof off);
        }
        last = pos;
        pos += (used + 3) & ~std::size_t{3};
        ++count;
        ++s.next;
        s.handed_unix = e.has_host_data;
        s.handed = e.host_data;
    }
    if (count == 0) return s.next < s.ready.size() + s.listed.size() ? ERROR_BUFFER_OVERFLOW : ERROR_NO_MORE_FILES;
    *pcFileNames = count;
    return NO_ERROR;
}

// True when a host directory is the host's root (where no "." and ".."
// are listed).
bool is_host_root(const std::string& dir) {
    if (dir == "/") return true;
    if (dir.empty() || dir[0] == '/') return false;
    struct stat a, b;  // a relative name: compare with the root itself
    return ::stat(dir.c_str(), &a) == 0 && ::stat("/", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Keeps a search and returns its first entries.
APIRET start_search(std::shared_ptr<Search> search, HDIR h, HDIR* phdir, PVOID pfindbuf, ULONG cbBuf,
                    ULONG* pcFileNames, ULONG max) {
    *pcFileNames = max;
    APIRET rc = fill(*search, pfindbuf, cbBuf, pcFileNames);
    if (rc) return rc;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (h == HDIR_CREATE) {
        while (g_searches.count(g_next) || g_next < 2) ++g_next;
        h = g_next++;
    }
    g_searches[h] = std::move(search);
    *phdir = h;
    return NO_ERROR;
}

}  // namespace

}  // namespace os2fs

using namespace os2fs;

APIRET DosFindFirst(PCSZ pszPattern, HDIR* phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    ULONG* pcFileNames, ULONG ulInfoLevel) {
    if (!phdir || !pcFileNames || !pszPattern) return ERROR_INVALID_PARAMETER;
    if (ulInfoLevel != FIL_STANDARD && ulInfoLevel != FIL_QUERYEASIZE) return ERROR_INVALID_LEVEL;
    HDIR h = *phdir;
    if (h != HDIR_CREATE) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_searches.erase(h);
    }
    ULONG max = *pcFileNames;
    *pcFileNames = 0;
    Resolved r;
    if (APIRET rc = resolve(pszPattern, &r, RESOLVE_WILDCARDS)) {
        if (rc != ERROR_NOT_DOS_DISK) return rc;
        // A FAT volume lists in directory order, as FAT does.
        std::vector<Entry> all;
        if (APIRET frc = fat_find(pszPattern, ulInfoLevel, &all)) return frc;
        auto search = std::make_shared<Search>();
        search->level = ulInfoLevel;
        for (auto& e : all)
            if (wanted(e.st.attr, flAttribute)) search->ready.push_back(std::move(e));
        return start_search(search, h, phdir, pfindbuf, cbBuf, pcFileNames, max);
    }
    if (r.is_root || r.last_os2.empty()) return ERROR_NO_MORE_FILES;
    const std::string& pattern = r.last_os2;
    bool at_drive_root = r.drive != 0 && r.parent == r.root;

    auto search = std::make_shared<Search>();
    search->level = ulInfoLevel;
    search->attributes = flAttribute;
    search->dir = r.parent;

    if (!at_drive_root && !is_host_root(r.parent)) {
        for (const char* dot : {".", ".."}) {
            if (!wildcard_match(pattern, dot)) continue;
            std::string host = std::strcmp(dot, ".") == 0 ? r.parent : r.parent + "/..";
            Entry e;
            if (make_entry(*search, host, dot, &e)) search->ready.push_back(std::move(e));
        }
    }
    DIR* dp = ::opendir(r.parent.c_str());
    if (!dp) return from_errno(errno, ErrCtx::Path);
    while (dirent* d = ::readdir(dp)) {
        const char* n = d->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        if (at_drive_root && !std::strcmp(n, MEDIUM_DESCRIPTOR)) continue;
        if (!type_may_be_wanted(d->d_type, flAttribute)) continue;
        const bool as_is = shown_as_is(n);
        std::string converted = as_is ? std::string() : host_name_to_cp437(n);
        const std::string_view shown = as_is ? std::string_view(n) : std::string_view(converted);
        if (shown.size() > 255 || !wildcard_match(pattern, shown)) continue;
        Listed l;
        l.host = l.shown = static_cast<std::uint32_t>(search->names.size());
        search->names.append(n).push_back('\0');
        if (shown != n) {
            l.shown = static_cast<std::uint32_t>(search->names.size());
            search->names.append(shown).push_back('\0');
        }
        search->listed.push_back(l);
    }
    ::closedir(dp);
    const char* names = search->names.c_str();
    const auto& upper = upper_table();
    std::sort(search->listed.begin(), search->listed.end(), [names, &upper](const Listed& a, const Listed& b) {
        return shown_before(upper, names + a.shown, names + b.shown);
    });
    search->listed.shrink_to_fit();
    search->names.shrink_to_fit();
    return start_search(std::move(search), h, phdir, pfindbuf, cbBuf, pcFileNames, max);
}

namespace os2fs {
namespace {

// The search a handle stands for; null when there is none.
std::shared_ptr<Search> search_of(HDIR h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_searches.find(h);
    return it == g_searches.end() ? nullptr : it->second;
}

}  // namespace
}  // namespace os2fs

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, ULONG* pcFilenames) {
    if (!pcFilenames) return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Search> s = search_of(hDir);
    if (!s) return ERROR_INVALID_HANDLE;
    return fill(*s, pfindbuf, cbfindbuf, pcFilenames);
}

APIRET UnixQueryFoundInfo(HDIR hdir, UNIXINFO* info) {
    if (!info) return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<Search> s = search_of(hdir);
    if (!s) return ERROR_INVALID_HANDLE;
    if (!s->handed_unix) return ERROR_NOT_SUPPORTED;
    *info = s->handed;
    return NO_ERROR;
}

APIRET DosFindClose(HDIR hDir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_searches.erase(hDir)) return ERROR_INVALID_HANDLE;
    return NO_ERROR;
}
