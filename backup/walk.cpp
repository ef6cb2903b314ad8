#include <cstdio>
#include <cstring>
#include <string>

#include "backup/options.h"
#include "backup/run_results.h"
#include "backup/walk_side.h"
#include "common/patterns.h"
#include "screen/screen.h"

namespace backup {

namespace {

constexpr ULONG DIRECTORY_SEARCH =
    MUST_HAVE_DIRECTORY | FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED;

bool excluded(const walk_state& walk, const char* path) {
    return match_list(walk.options->exclude_list, path);
}

bool is_dot_or_dot_dot(const FILEFINDBUF3& found) {
    return found.achName[0] == '.' && (found.cchName == 1 || (found.cchName == 2 && found.achName[1] == '.'));
}

// Takes the entry found into the walk's found_* fields when it passes the
// filter. A hidden or system file left out for want of /H is counted.
bool passes_filter(walk_state& walk, HDIR handle, const FILEFINDBUF3& found, ULONG attributes) {
    if (found.cchName == 0 || is_dot_or_dot_dot(found)) return false;
    const bool is_directory = (found.attrFile & FILE_DIRECTORY) != 0;
    if (is_directory != ((attributes & MUST_HAVE_DIRECTORY) != 0)) return false;
    if (!is_directory) ++walk.files_matched;
    if (!is_directory && (walk.path_flags & PATH_INCREMENTAL) != 0 &&
        (found.attrFile & FILE_ARCHIVED) == 0)
        return false;
    if (!is_directory && (walk.path_flags & PATH_HIDDEN) == 0 &&
        (found.attrFile & (FILE_HIDDEN | FILE_SYSTEM)) != 0) {
        ++walk.results->hidden_passed_over;
        return false;
    }
    walk.found_name.assign(found.achName, found.cchName);
    walk.found_attributes = found.attrFile;
    walk.found_date = found.fdateLastWrite;
    walk.found_time = found.ftimeLastWrite;
    walk.found_has_data = UnixQueryFoundInfo(handle, &walk.found_data) == NO_ERROR;
    return true;
}

// Goes on from the entry just delivered until one passes or the search ends;
// an ended search is closed.
bool next_passing(walk_state& walk, HDIR handle, ULONG attributes, FILEFINDBUF3& found,
                  APIRET rc) {
    while (rc == NO_ERROR) {
        if (passes_filter(walk, handle, found, attributes)) return true;
        ULONG count = 1;
        rc = DosFindNext(handle, &found, sizeof found, &count);
    }
    DosFindClose(handle);
    return false;
}

bool search_first(walk_state& walk, ULONG attributes, HDIR* handle) {
    FILEFINDBUF3 found{};
    ULONG count = 1;
    *handle = HDIR_CREATE;
    // Names and attributes are all the walk uses (entries take their values
    // from the opened file): the plain level spares the EA sizes.
    APIRET rc = DosFindFirst(walk.search_path, handle, attributes, &found, sizeof found, &count,
                             FIL_STANDARD);
    if (rc != NO_ERROR) return false;  // nothing found: no handle to close
    return next_passing(walk, *handle, attributes, found, rc);
}

bool search_next(walk_state& walk, HDIR handle, ULONG attributes) {
    FILEFINDBUF3 found{};
    ULONG count = 1;
    APIRET rc = DosFindNext(handle, &found, sizeof found, &count);
    return next_passing(walk, handle, attributes, found, rc);
}

// A name that does not fit into search_path is left out and reported: the
// whole path for the log, the note in the reading window, exit code 2.
void report_path_too_long(walk_state& walk, int position, const std::string& tail) {
    std::string path(walk.search_path, static_cast<std::size_t>(position));
    path += tail;
    add_read_line(path.c_str());
    set_read_note("Path too long");
    std::string line = path + " Path too long";
    log_line(ERROR_FILENAME_EXCED_RANGE, line.c_str());
    raise_exit_code(*walk.results, 2);
}

// A starting path that names nothing is no success: the name and why in
// the reading window and the log, exit code 2.
void report_start_path(walk_state& walk, const char* path, const char* text, APIRET rc) {
    add_read_line(path);
    set_read_note(text);
    const std::string line = std::string(path) + " " + text;
    log_line(rc, line.c_str());
    raise_exit_code(*walk.results, 2);
}

// Whether the directory the walk starts in is there: the path before the
// last component (the root alone when that is all).
bool start_directory_exists(const char* path, int last, int part) {
    std::string directory(path, static_cast<std::size_t>(last));
    if (last > part + 1) directory.pop_back();  // "C:\SRC\" is asked as "C:\SRC"
    FILESTATUS3 info{};
    return DosQueryPathInfo(directory.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR &&
           (info.attrFile & FILE_DIRECTORY) != 0;
}

// Writes text at position; false when it (and its zero byte) would not fit.
bool put_at(walk_state& walk, int position, const char* text) {
    const std::size_t length = std::strlen(text);
    if (static_cast<std::size_t>(position) + length + 1 > sizeof walk.search_path) return false;
    std::memcpy(walk.search_path + position, text, length + 1);
    return true;
}

// Hidden and system files are always asked for: without /H the filter
// leaves them out and counts them.
ULONG file_search_attributes(std::uint32_t flags) {
    ULONG attributes = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
    if ((flags & PATH_INCREMENTAL) != 0) attributes |= FILE_ARCHIVED;
    return attributes;
}

void walk_subdirectories(walk_state& walk, int position) {
    put_at(walk, position, "*");
    if (excluded(walk, walk.search_path)) return;
    HDIR handle = 0;
    bool found = search_first(walk, DIRECTORY_SEARCH, &handle);
    if (found && std::strlen(walk.search_path) >= MAX_DESCENT_LENGTH) {
        add_read_line("Directory depth too great - ignoring subdirectories");
        DosFindClose(handle);
        return;
    }
    while (found) {
        const std::string name = walk.found_name;
        const std::string descent = name + "\\" + walk.search_pattern;
        if (put_at(walk, position, descent.c_str())) {
            walk_directory(walk, position + static_cast<int>(name.size()) + 1);
        } else {
            report_path_too_long(walk, position, name);
        }
        found = search_next(walk, handle, DIRECTORY_SEARCH);
    }
}

}  // namespace

void walk_directory(walk_state& walk, int position) {
    // The directory itself is what the search before this one found, when
    // there was one (found_has_data).
    const bool directory_known = walk.found_has_data && walk.found_data.type == UNIX_DIRECTORY;
    const UNIXINFO directory_data = walk.found_data;
    const ULONG attributes = file_search_attributes(walk.path_flags);
    HDIR handle = 0;
    bool found = search_first(walk, attributes, &handle);

    if (position > 0 && walk.search_path[position - 1] == '\\') {
        walk.search_path[position - 1] = '\0';
        if (!excluded(walk, walk.search_path))
            back_up_directory(walk, walk.search_path, directory_known ? &directory_data : nullptr);
        walk.search_path[position - 1] = '\\';
    }

    while (found) {
        if (put_at(walk, position, walk.found_name.c_str())) {
            if (!excluded(walk, walk.search_path)) back_up_file(walk, walk.search_path);
        } else {
            report_path_too_long(walk, position, walk.found_name);
        }
        found = search_next(walk, handle, attributes);
    }

    if ((walk.path_flags & PATH_SUBDIRS) != 0) walk_subdirectories(walk, position);
}

void back_up_path(walk_state& walk, const char* named) {
    const std::string plain = host_case_start_path(plain_start_path(named));
    const char* pattern = plain.c_str();
    const std::size_t length = plain.size();
    // Room for the pattern, a "\*" that may be added, and the zero byte.
    if (length + 3 > sizeof walk.search_path) {
        walk.search_path[0] = '\0';
        report_path_too_long(walk, 0, pattern);
        return;
    }
    std::memcpy(walk.search_path, pattern, length + 1);
    walk.found_has_data = false;  // nothing found yet for this path
    int part = (length >= 2 && pattern[1] == ':') ? 2 : 0;
    char* look = walk.search_path + part;

    // A directory named (the root too) is asked for whatever it holds.
    bool named_directory = false;
    bool has_wildcard = false;
    if (look[0] == '\0' || std::strcmp(look, "\\") == 0) {
        std::strcpy(look, "\\*");
        named_directory = true;
    } else {
        const std::size_t wildcard = std::strcspn(look, "*?");
        has_wildcard = look[wildcard] != '\0';
        if (!has_wildcard) {
            HDIR handle = 0;
            if (search_first(walk, DIRECTORY_SEARCH, &handle)) {
                DosFindClose(handle);
                std::strcat(walk.search_path, "\\*");
                named_directory = true;
            }
        }
    }
    // The last component begins after the last backslash before any wildcard.
    const std::size_t wildcard = std::strcspn(look, "*?");
    int last = part;
    for (std::size_t i = 0; i < wildcard; ++i)
        if (look[i] == '\\') last = part + static_cast<int>(i) + 1;
    std::snprintf(walk.search_pattern, sizeof walk.search_pattern, "%s", walk.search_path + last);
    if (last > 0 && !start_directory_exists(walk.search_path, last, part)) {
        report_start_path(walk, pattern, "Path not found", ERROR_PATH_NOT_FOUND);
        return;
    }
    const std::uint64_t matched_before = walk.files_matched;
    walk_directory(walk, last);
    if (!named_directory && walk.files_matched == matched_before)
        report_start_path(walk, pattern, has_wildcard ? "No files match" : "File not found",
                          has_wildcard ? ERROR_NO_MORE_FILES : ERROR_FILE_NOT_FOUND);
}

}  // namespace backup
