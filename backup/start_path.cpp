// The plain form of a starting path, made before the walk: the walk builds
// every stored name from it, so "C:\SRC\" and "C:\SRC\." must not leave
// an empty or "." component in the names, and no name may hold "..".
#include <string>
#include <string_view>
#include <vector>

#include "backup/walk_side.h"
#include "os2/unix.h"

namespace backup {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A path taken apart: drive ("C:" or empty), rooted or not, components
// without empty and "." ones, ".." resolved against the component before
// it (at a root it stays there, as the layer keeps it; in a relative path
// nothing is before it, so it is kept).
struct path_parts {
    std::string drive;
    bool rooted = false;
    std::vector<std::string_view> components;
    bool climbs = false;  // relative, and a ".." is left at its start
};

path_parts take_apart(std::string_view path) {
    path_parts parts;
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    parts.rooted = !path.empty() && is_separator(path[0]);
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_separator(path[end])) ++end;
        const std::string_view c = path.substr(at, end - at);
        at = end + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!parts.components.empty() && parts.components.back() != "..") {
                parts.components.pop_back();
                continue;
            }
            if (parts.rooted) continue;
            parts.climbs = true;
        }
        parts.components.push_back(c);
    }
    return parts;
}

// The current directory of the drive named (or of the current drive), as
// "C:\DIR\SUB"; empty when it cannot be had.
std::string current_directory(const std::string& drive) {
    ULONG number = 0;
    ULONG map = 0;
    if (drive.empty()) {
        if (DosQueryCurrentDisk(&number, &map) != NO_ERROR) return "";
    } else {
        number = static_cast<ULONG>((drive[0] | 0x20) - 'a' + 1);
    }
    char dir[CCHMAXPATH];
    ULONG size = sizeof dir;
    if (DosQueryCurrentDir(number, reinterpret_cast<PSZ>(dir), &size) != NO_ERROR) return "";
    return std::string(1, static_cast<char>('A' + number - 1)) + ":\\" + dir;
}

}  // namespace

std::string plain_start_path(const char* path) {
    path_parts parts = take_apart(path);
    // A relative path that climbs above where it starts ("..\OTHER") is
    // taken from its drive's current directory, as the system takes it.
    std::string from_current;
    if (parts.climbs) {
        from_current = current_directory(parts.drive);
        if (!from_current.empty()) {
            from_current += "\\";
            from_current += path + parts.drive.size();
            parts = take_apart(from_current);
        }
    }
    std::string plain = parts.drive;
    if (parts.rooted) plain += '\\';
    for (std::size_t i = 0; i < parts.components.size(); ++i) {
        if (i > 0) plain += '\\';
        plain += parts.components[i];
    }
    // "C:." and "." name a current directory: they stay that, not "C:" (the
    // root, for the walk) or nothing.
    if (!parts.rooted && parts.components.empty() && plain.size() < std::string_view(path).size()) plain += '.';
    return plain;
}

// The programs upper-case what users type: the part of a plain start path
// that names existing host objects takes their names' case, so that the
// stored names (and a restore in place or with /A) are the host's.
std::string host_case_start_path(const std::string& plain) {
    const std::size_t wildcard = plain.find_first_of("*?");
    // The part that may name existing objects: all of it, or what comes
    // before the component holding the first wildcard.
    std::string known = plain;
    if (wildcard != std::string::npos) {
        const std::size_t separator = plain.rfind('\\', wildcard);
        if (separator == std::string::npos) return plain;
        known = plain.substr(0, separator);
    }
    char host[CCHMAXPATH + 8];
    while (UnixQueryHostCase(known.c_str(), host, sizeof host) != NO_ERROR) {
        // A name that does not exist (yet): its directory may.
        const std::size_t separator = known.rfind('\\');
        if (separator == std::string::npos || separator <= 2) return plain;
        known.resize(separator);
    }
    const std::string found(host);
    if (found.size() != known.size() || found.size() < 3) return plain;
    return found + plain.substr(known.size());
}

}  // namespace backup
