// DosMoveFile on a FAT drive: a file takes another name in its directory,
// replacing a file of that name when asked. Kept apart from cluster
// allocation: it only rewrites directory slots and hands the replaced
// file's entry to free_clusters_of.
#include "os2/fat/fat.h"
#include "os2/fat/fat_internal.h"

#include <algorithm>

namespace os2fs {

namespace fat {

namespace {

bool open_anywhere(const Volume& v, const Slot& s) {
    return share_records_held(v.fd, share_records_of(s.offset));
}

// The replaced file's slot takes the moved file's entry under its own
// name. The moved file's slot goes first: a kill between the two writes
// leaves the old file whole and the new chain only lost (a check of the
// disk frees it), never two names on one chain. The old chain is freed
// last.
APIRET replace_slot(Volume& v, Directory& dir, std::size_t from, std::size_t to) {
    Entry moved = dir.slots[from].bytes;
    const Entry old = dir.slots[to].bytes;
    std::copy(old.begin(), old.begin() + 11, moved.begin());
    if (APIRET rc = remove_slot(v, dir, from)) return rc;
    if (APIRET rc = write_bytes(v, dir.slots[to].offset, moved.data(), moved.size())) return rc;
    dir.slots[to].bytes = moved;
    return free_clusters_of(v, old);
}

}  // namespace

}  // namespace fat

using namespace fat;

APIRET fat_move_file(PCSZ from, PCSZ to, bool replace) {
    Target source, dest;
    if (APIRET rc = target_of(from, false, &source)) return rc;
    if (APIRET rc = target_of(to, false, &dest)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    if (source.vol != dest.vol) return ERROR_NOT_SAME_DEVICE;
    Volume& v = *source.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (APIRET rc = check_writable(v)) return rc;
    if (source.comps.empty() || dest.comps.empty()) return ERROR_ACCESS_DENIED;
    Place here, there;
    if (APIRET rc = locate(v, source.comps, &here)) return rc;
    if (APIRET rc = locate(v, dest.comps, &there)) return rc;
    if (here.dir.cluster != there.dir.cluster) return ERROR_NOT_SAME_DEVICE;
    if (here.index < 0) return ERROR_FILE_NOT_FOUND;
    const auto from_index = static_cast<std::size_t>(here.index);
    const Slot& moving = here.dir.slots[from_index];
    if (moving.bytes[entry::ATTR] & ATTR_DIRECTORY) return ERROR_ACCESS_DENIED;
    if (open_anywhere(v, moving)) return ERROR_SHARING_VIOLATION;
    if (there.index == here.index) return NO_ERROR;
    if (there.index < 0) {
        // A new name: the slot's name bytes, one write.
        Entry renamed = moving.bytes;
        std::copy(there.name.begin(), there.name.end(), renamed.begin());
        return write_bytes(v, moving.offset, renamed.data(), there.name.size());
    }
    if (!replace) return ERROR_ACCESS_DENIED;
    const Slot& old = here.dir.slots[static_cast<std::size_t>(there.index)];
    if (old.bytes[entry::ATTR] & (ATTR_DIRECTORY | ATTR_READONLY)) return ERROR_ACCESS_DENIED;
    if (open_anywhere(v, old)) return ERROR_SHARING_VIOLATION;
    return replace_slot(v, here.dir, from_index, static_cast<std::size_t>(there.index));
}

}  // namespace os2fs
