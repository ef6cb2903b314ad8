// Per-directory name index: the names a host directory holds, keyed by
// their code page 437 form in upper case, so that a name given in another
// case is settled in constant time once the directory has been read.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace os2fs {

enum class CaseMatch {
    AnyEntry,         // one name, any case: files and directories (virtual floppies)
    DirectoriesOnly,  // only a directory (or a link to one) answers in another case
};

// Finds the entry of the host directory dir (dir_st: its stat) whose code
// page 437 name equals name (code page 437) without regard to case: the
// first in byte order of the host names, among directories only when
// match is DirectoriesOnly. At a drive root (at_root) the medium descriptor
// is never an answer. Returns false when nothing matches.
bool index_find(const std::string& dir, const struct stat& dir_st, std::string_view name, bool at_root,
                CaseMatch match, std::string* host_name);

// How many times a directory has been read to build or rebuild an index
// since the process started (tests check that lookups do not read again).
std::size_t index_listings();

}  // namespace os2fs
