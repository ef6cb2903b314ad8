// Flags carried by each named path (path_entry::flags). The matching reads
// only PATH_EXCLUDE and PATH_SUBDIRS; the backup walk reads the others.
#pragma once

#include <cstdint>

constexpr std::uint32_t PATH_EXCLUDE = 1;      // restore: the entry excludes what it matches
constexpr std::uint32_t PATH_SUBDIRS = 2;      // /S: also deeper paths, walk subdirectories
constexpr std::uint32_t PATH_EMPTY = 4;        // /E: back up files of length 0
constexpr std::uint32_t PATH_HIDDEN = 8;       // /H: also hidden and system files
constexpr std::uint32_t PATH_INCREMENTAL = 16; // /I: only files whose archive bit is set
constexpr std::uint32_t PATH_EAS = 32;         // /J: read and store extended attributes
