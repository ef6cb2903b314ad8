// DosSameFile: two names, one file?
#include "os2/same_file.h"

#include "os2/fat/fat.h"
#include "os2/fat/fat_internal.h"
#include "os2/fs/fs_internal.h"

namespace os2fs {

namespace {

// A file on a FAT drive: the image or device that holds it, and its slot's
// offset. (A volume object may be mounted anew at every call, so its
// address says nothing.)
struct FatIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t offset = 0;
};

APIRET fat_identity(PCSZ name, FatIdentity* id) {
    fat::Target t;
    if (APIRET rc = fat::target_of(name, false, &t)) return rc;
    fat::Session session(*t.vol);
    if (APIRET rc = session.status()) return rc;
    fat::Place p;
    if (APIRET rc = fat::locate(*t.vol, t.comps, &p)) return rc;
    if (p.root || p.index < 0) return ERROR_FILE_NOT_FOUND;
    id->dev = t.vol->dev;
    id->ino = t.vol->ino;
    id->offset = p.dir.slots[static_cast<std::size_t>(p.index)].offset;
    return NO_ERROR;
}

APIRET fat_same_file(PCSZ a, PCSZ b) {
    FatIdentity ia, ib;
    if (APIRET rc = fat_identity(a, &ia)) return rc;
    if (APIRET rc = fat_identity(b, &ib)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    return ia.dev == ib.dev && ia.ino == ib.ino && ia.offset == ib.offset ? NO_ERROR : ERROR_NOT_SAME_DEVICE;
}

}  // namespace

}  // namespace os2fs

using namespace os2fs;

APIRET DosSameFile(PCSZ pszA, PCSZ pszB) {
    if (!pszA || !pszB) return ERROR_INVALID_PARAMETER;
    Resolved a, b;
    if (APIRET rc = resolve(pszA, &a)) return rc == ERROR_NOT_DOS_DISK ? fat_same_file(pszA, pszB) : rc;
    if (!a.exists) return ERROR_FILE_NOT_FOUND;
    if (APIRET rc = resolve(pszB, &b)) return rc == ERROR_NOT_DOS_DISK ? ERROR_NOT_SAME_DEVICE : rc;
    if (!b.exists) return ERROR_FILE_NOT_FOUND;
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino ? NO_ERROR : ERROR_NOT_SAME_DEVICE;
}
