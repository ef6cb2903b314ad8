// Ordered include and exclude lists of path patterns, and the wildcard
// matching of the suite: case-insensitive, component by component along
// backslash-separated paths, "*" and "?" acting inside one component only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/path_flags.h"

struct path_entry {
    std::unique_ptr<path_entry> next;
    std::string pattern;  // as named, with a-z turned to A-Z
    std::uint32_t flags = 0;
};

// Singly linked, in the order the paths were named. Entries live as long as
// the list; nothing is removed. The list owns its entries.
struct path_list {
    std::unique_ptr<path_entry> head;
    path_entry* tail = nullptr;

    path_list() = default;
    path_list(const path_list&) = delete;
    path_list& operator=(const path_list&) = delete;
    // Unlinks iteratively: a very long list must not recurse through its
    // entries' destructors.
    ~path_list();
};

// Appends a copy of text, upper-cased, with flags. False only when memory
// for the entry cannot be had.
bool add_path(path_list& list, const char* text, std::uint32_t flags);

// Is path selected: some entry without PATH_EXCLUDE matches it and no entry
// with PATH_EXCLUDE does. An empty list selects nothing.
bool match_list(const path_list& list, const char* path);

// Does path match this one entry (drive, directory depth, PATH_SUBDIRS).
bool match_entry(const char* path, const path_entry& entry);

// Compares the first component of name (up to the first backslash or the
// end) with the first component of pattern. Works in place, allocates
// nothing, and takes at most length(name) x length(pattern) steps.
bool match_component(const char* name, const char* pattern);

// Takes surrounding double quotes off a command-line value, in place; a
// backslash-escaped quote inside becomes a plain quote.
void unquote_argument(char* text);
