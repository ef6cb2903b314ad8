// DosSameFile: two names, one file?
#include "os2/same_file.h"

#include "os2/fat.h"
#include "os2/fat_internal.h"
#include "os2/fs_internal.h"

namespace os2fs {

namespace {

// The slot offset of a file on a FAT drive, with its volume.
APIRET fat_identity(PCSZ name, fat::Volume** volume, std::uint64_t* offset) {
    fat::Target t;
    if (APIRET rc = fat::target_of(name, false, &t)) return rc;
    fat::Session session(*t.vol);
    if (APIRET rc = session.status()) return rc;
    fat::Place p;
    if (APIRET rc = fat::locate(*t.vol, t.comps, &p)) return rc;
    // The root directory has no entry of its own, so it has no offset to compare and counts as not
    // found.
    if (p.root || p.index < 0) return ERROR_FILE_NOT_FOUND;
    *volume = t.vol.get();
    *offset = p.dir.slots[static_cast<std::size_t>(p.index)].offset;
    return NO_ERROR;
}

APIRET fat_same_file(PCSZ a, PCSZ b) {
    fat::Volume* va = nullptr;
    fat::Volume* vb = nullptr;
    std::uint64_t oa = 0, ob = 0;
    if (APIRET rc = fat_identity(a, &va, &oa)) return rc;
    // The first name is on a FAT volume by now, so a second one that isn't must be on another
    // device.
    if (APIRET rc = fat_identity(b, &vb, &ob)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    // Offsets mean something only within one volume, so both parts must match.
    return va == vb && oa == ob ? NO_ERROR : ERROR_NOT_SAME_DEVICE;
}

}  // namespace

}  // namespace os2fs

using namespace os2fs;

APIRET DosSameFile(PCSZ pszA, PCSZ pszB) {
    if (!pszA || !pszB) return ERROR_INVALID_PARAMETER;
    Resolved a, b;
    // ERROR_NOT_DOS_DISK from resolve sends both names to the FAT comparison; other errors go
    // straight back to the caller.
    if (APIRET rc = resolve(pszA, &a)) return rc == ERROR_NOT_DOS_DISK ? fat_same_file(pszA, pszB) : rc;
    if (!a.exists) return ERROR_FILE_NOT_FOUND;
    if (APIRET rc = resolve(pszB, &b)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    if (!b.exists) return ERROR_FILE_NOT_FOUND;
    // An inode number is unique only within its device. Two hard links to one file compare as the
    // same.
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino ? NO_ERROR : ERROR_NOT_SAME_DEVICE;
}
