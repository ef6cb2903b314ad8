#include <cstdio>
#include <cstring>
#include <string>

#include "backup/options.h"
#include "backup/reader.h"
#include "backup/run_results.h"
#include "common/patterns.h"
#include "screen/screen.h"

namespace backup {

namespace {

constexpr ULONG DIRECTORY_SEARCH =
    MUST_HAVE_DIRECTORY | FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY | FILE_ARCHIVED;

bool excluded(const reader_state& reader, const char* path) {
    return match_list(reader.options->exclude_list, path);
}

bool is_dot_or_dot_dot(const FILEFINDBUF3& found) {
    return found.achName[0] == '.' && (found.cchName == 1 || (found.cchName == 2 && found.achName[1] == '.'));
}

// Takes the entry found into search_result when it passes the filter. A
// hidden or system file left out for want of /H is counted.
bool passes_filter(reader_state& reader, HDIR handle, const FILEFINDBUF3& found, ULONG attributes) {
    if (found.cchName == 0 || is_dot_or_dot_dot(found)) return false;
    const bool is_directory = (found.attrFile & FILE_DIRECTORY) != 0;
    if (is_directory != ((attributes & MUST_HAVE_DIRECTORY) != 0)) return false;
    if (!is_directory) ++reader.files_matched;
    if (!is_directory && (reader.path_flags & PATH_INCREMENTAL) != 0 &&
        (found.attrFile & FILE_ARCHIVED) == 0)
        return false;
    if (!is_directory && (reader.path_flags & PATH_HIDDEN) == 0 &&
        (found.attrFile & (FILE_HIDDEN | FILE_SYSTEM)) != 0) {
        ++reader.results->hidden_passed_over;
        return false;
    }
    reader.found_name.assign(found.achName, found.cchName);
    reader.found_attributes = found.attrFile;
    reader.found_date = found.fdateLastWrite;
    reader.found_time = found.ftimeLastWrite;
    reader.found_has_data = UnixQueryFoundInfo(handle, &reader.found_data) == NO_ERROR;
    return true;
}

// Goes on from the entry just delivered until one passes or the search ends;
// an ended search is closed.
bool next_passing(reader_state& reader, HDIR handle, ULONG attributes, FILEFINDBUF3& found,
                  APIRET rc) {
    while (rc == NO_ERROR) {
        if (passes_filter(reader, handle, found, attributes)) return true;
        ULONG count = 1;
        rc = DosFindNext(handle, &found, sizeof found, &count);
    }
    DosFindClose(handle);
    return false;
}

bool search_first(reader_state& reader, ULONG attributes, HDIR* handle) {
    FILEFINDBUF3 found{};
    ULONG count = 1;
    *handle = HDIR_CREATE;
    // Names and attributes are all the walk uses (entries take their values
    // from the opened file): the plain level spares the EA sizes.
    APIRET rc = DosFindFirst(reader.search_path, handle, attributes, &found, sizeof found, &count,
                             FIL_STANDARD);
    if (rc != NO_ERROR) return false;  // nothing found: no handle to close
    return next_passing(reader, *handle, attributes, found, rc);
}

bool search_next(reader_state& reader, HDIR handle, ULONG attributes) {
    FILEFINDBUF3 found{};
    ULONG count = 1;
    APIRET rc = DosFindNext(handle, &found, sizeof found, &count);
    return next_passing(reader, handle, attributes, found, rc);
}

// A name that does not fit into search_path is left out and reported: the
// whole path for the log, the note in the reading window, exit code 2.
void report_path_too_long(reader_state& reader, int position, const std::string& tail) {
    std::string path(reader.search_path, static_cast<std::size_t>(position));
    path += tail;
    add_read_line(path.c_str());
    set_read_note("Path too long");
    std::string line = path + " Path too long";
    log_line(ERROR_FILENAME_EXCED_RANGE, line.c_str());
    raise_exit_code(*reader.results, 2);
}

// A starting path that names nothing is no success: the name and why in
// the reading window and the log, exit code 2.
void report_start_path(reader_state& reader, const char* path, const char* text, APIRET rc) {
    add_read_line(path);
    set_read_note(text);
    const std::string line = std::string(path) + " " + text;
    log_line(rc, line.c_str());
    raise_exit_code(*reader.results, 2);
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
bool put_at(reader_state& reader, int position, const char* text) {
    const std::size_t length = std::strlen(text);
    if (static_cast<std::size_t>(position) + length + 1 > sizeof reader.search_path) return false;
    std::memcpy(reader.search_path + position, text, length + 1);
    return true;
}

// Hidden and system files are always asked for: without /H the filter
// leaves them out and counts them.
ULONG file_search_attributes(std::uint32_t flags) {
    ULONG attributes = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM;
    if ((flags & PATH_INCREMENTAL) != 0) attributes |= FILE_ARCHIVED;
    return attributes;
}

void walk_subdirectories(reader_state& reader, int position) {
    put_at(reader, position, "*");
    if (excluded(reader, reader.search_path)) return;
    HDIR handle = 0;
    bool found = search_first(reader, DIRECTORY_SEARCH, &handle);
    if (found && std::strlen(reader.search_path) >= MAX_DESCENT_LENGTH) {
        add_read_line("Directory depth too great - ignoring subdirectories");
        DosFindClose(handle);
        return;
    }
    while (found) {
        const std::string name = reader.found_name;
        const std::string descent = name + "\\" + reader.search_pattern;
        if (put_at(reader, position, descent.c_str())) {
            walk_directory(reader, position + static_cast<int>(name.size()) + 1);
        } else {
            report_path_too_long(reader, position, name);
        }
        found = search_next(reader, handle, DIRECTORY_SEARCH);
    }
}

}  // namespace

void walk_directory(reader_state& reader, int position) {
    // The directory itself is what the search before this one found, when
    // there was one (found_has_data).
    const bool directory_known = reader.found_has_data && reader.found_data.type == UNIX_DIRECTORY;
    const UNIXINFO directory_data = reader.found_data;
    const ULONG attributes = file_search_attributes(reader.path_flags);
    HDIR handle = 0;
    bool found = search_first(reader, attributes, &handle);

    if (position > 0 && reader.search_path[position - 1] == '\\') {
        reader.search_path[position - 1] = '\0';
        if (!excluded(reader, reader.search_path))
            back_up_directory(reader, reader.search_path, directory_known ? &directory_data : nullptr);
        reader.search_path[position - 1] = '\\';
    }

    while (found) {
        if (put_at(reader, position, reader.found_name.c_str())) {
            if (!excluded(reader, reader.search_path)) back_up_file(reader, reader.search_path);
        } else {
            report_path_too_long(reader, position, reader.found_name);
        }
        found = search_next(reader, handle, attributes);
    }

    if ((reader.path_flags & PATH_SUBDIRS) != 0) walk_subdirectories(reader, position);
}

void back_up_path(reader_state& reader, const char* named) {
    const std::string plain = host_case_start_path(plain_start_path(named));
    const char* pattern = plain.c_str();
    const std::size_t length = plain.size();
    // Room for the pattern, a "\*" that may be added, and the zero byte.
    if (length + 3 > sizeof reader.search_path) {
        reader.search_path[0] = '\0';
        report_path_too_long(reader, 0, pattern);
        return;
    }
    std::memcpy(reader.search_path, pattern, length + 1);
    reader.found_has_data = false;  // nothing found yet for this path
    int part = (length >= 2 && pattern[1] == ':') ? 2 : 0;
    char* look = reader.search_path + part;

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
            if (search_first(reader, DIRECTORY_SEARCH, &handle)) {
                DosFindClose(handle);
                std::strcat(reader.search_path, "\\*");
                named_directory = true;
            }
        }
    }
    // The last component begins after the last backslash before any wildcard.
    const std::size_t wildcard = std::strcspn(look, "*?");
    int last = part;
    for (std::size_t i = 0; i < wildcard; ++i)
        if (look[i] == '\\') last = part + static_cast<int>(i) + 1;
    std::snprintf(reader.search_pattern, sizeof reader.search_pattern, "%s", reader.search_path + last);
    if (last > 0 && !start_directory_exists(reader.search_path, last, part)) {
        report_start_path(reader, pattern, "Path not found", ERROR_PATH_NOT_FOUND);
        return;
    }
    const std::uint64_t matched_before = reader.files_matched;
    walk_directory(reader, last);
    if (!named_directory && reader.files_matched == matched_before)
        report_start_path(reader, pattern, has_wildcard ? "No files match" : "File not found",
                          has_wildcard ? ERROR_NO_MORE_FILES : ERROR_FILE_NOT_FOUND);
}

}  // namespace backup
