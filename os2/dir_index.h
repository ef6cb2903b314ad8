// Case-folded name index of host directories: looking up a name that is
// not there exactly reads a directory once per change of it, not once per
// lookup.
#pragma once

#include <sys/stat.h>

#include <string>

namespace os2fs {

// Finds the host name in dir that equals name (code page 437) without
// regard to case, the first in byte order when several do; dir_st is a
// stat of dir taken just before. Skips the medium descriptor when
// skip_descriptor is set. A name found through a kept index is checked
// with lstat first (*lst is then that lstat and *have_lst true); a name
// that is gone makes the directory be read again.
bool dir_index_find(const std::string& dir, const struct stat& dir_st, const std::string& name,
                    bool skip_descriptor, std::string* host_name, struct stat* lst, bool* have_lst);

// The layer itself has just created host_name in dir: a kept index of dir
// takes the name in place instead of reading the directory again.
void dir_index_created(const std::string& dir, const std::string& host_name);

}  // namespace os2fs
