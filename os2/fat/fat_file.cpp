// Files on a FAT drive opened through the layer: DosOpen with OS/2 actions
// and sharing modes, read, write, position, size, flush, close, and the
// information calls by handle.
#include "os2/fat/fat.h"
#include "os2/fat/fat_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace os2fs {

// State of one handle. The node is shared by the handles open on the same file, so size and entry
// changes are seen by all of them, while position and access rights belong to this handle.
struct FatFile {
    std::shared_ptr<fat::Volume> vol;
    std::shared_ptr<fat::Node> node;
    int records_fd = -1;  // an open of its own on the image, holding the sharing records
    std::uint64_t pos = 0;
    bool can_read = false;
    bool can_write = false;
    bool write_through = false;
    bool closed = false;

    // Covers an open that fails halfway and a handle dropped without fat_close, which sets
    // records_fd to -1 once it has closed it.
    ~FatFile() {
        if (records_fd >= 0) ::close(records_fd);
    }
};

namespace fat {

namespace {

// A new open file description of the image, as the image a volume holds
// (not what the drive's mapping names now).
int reopen(const Volume& v) {
    // Opening through /proc yields a separate open file description; a dup would share the one
    // behind v.fd. It also still reaches the same image if its path has since been renamed.
    const std::string self = "/proc/self/fd/" + std::to_string(v.fd);
    return ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
}

struct OpenRequest {
    ULONG access = 0;
    ULONG share = 0;
    ULONG if_exists = 0;
    ULONG if_new = 0;
};

// Splits the OS/2 bit fields and rejects values outside them. Mode 0x42 gives access 2 (read and
// write) and share 0x40 (deny none); flags 0x12 mean replace if it exists, create if new.
APIRET parse_request(ULONG open_flags, ULONG open_mode, OpenRequest* r) {
    r->access = open_mode & 7;
    if (r->access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
    r->share = open_mode & 0x70;
    // A mode with no sharing bits is taken as deny none instead of being refused.
    if (r->share == 0) r->share = OPEN_SHARE_DENYNONE;
    if (r->share > OPEN_SHARE_DENYNONE) return ERROR_INVALID_ACCESS;
    r->if_exists = open_flags & 0x0F;
    r->if_new = open_flags & 0xF0;
    if (r->if_exists > OPEN_ACTION_REPLACE_IF_EXISTS || (r->if_new != 0 && r->if_new != OPEN_ACTION_CREATE_IF_NEW))
        return ERROR_INVALID_PARAMETER;
    // Failing both on an existing and on a missing file could never open anything.
    if (r->if_exists == OPEN_ACTION_FAIL_IF_EXISTS && r->if_new == OPEN_ACTION_FAIL_IF_NEW)
        return ERROR_INVALID_PARAMETER;
    return NO_ERROR;
}

// What the open does to an existing object or a missing one.
APIRET choose_action(const OpenRequest& r, const Place& p, ULONG* action) {
    if (p.index < 0) {
        if (r.if_new != OPEN_ACTION_CREATE_IF_NEW) return ERROR_OPEN_FAILED;
        *action = FILE_CREATED;
        return NO_ERROR;
    }
    const std::uint8_t attr = p.dir.slots[p.index].bytes[entry::ATTR];
    if (attr & ATTR_DIRECTORY) return ERROR_ACCESS_DENIED;
    if (r.if_exists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    *action = r.if_exists == OPEN_ACTION_REPLACE_IF_EXISTS ? FILE_TRUNCATED : FILE_EXISTED;
    // The read-only attribute stops replacement even when the handle itself asks only to read.
    if ((attr & ATTR_READONLY) && (*action == FILE_TRUNCATED || r.access != OPEN_ACCESS_READONLY))
        return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}

// Drops directory, volume and other bits from the caller's value and always sets the archive bit,
// as the file is new or replaced.
std::uint8_t given_attributes(ULONG attribute) {
    return static_cast<std::uint8_t>((attribute & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM)) | FILE_ARCHIVED);
}

using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // offset, length (0: to the end)
const Runs WHOLE_MEDIUM{{0, 0}};

// Sends what was written to the medium and lets a read of those ranges come
// from there (write-through handles, DosResetBuffer). One sync serves all.
void to_medium(const Volume& v, const Runs& runs) {
    ::fdatasync(v.fd);
    // The sync must come first: POSIX_FADV_DONTNEED does not discard dirty pages, so unsynced data
    // would stay cached.
    for (const auto& [offset, length] : runs)
        ::posix_fadvise(v.fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

}  // namespace

}  // namespace fat

using namespace fat;

// Works from checks to changes: request, path and action are settled first, then sharing for an
// existing file, and only then is content touched. The handle reaches the caller only after every
// step has succeeded.
APIRET fat_open(PCSZ name, ULONG cbFile, ULONG attribute, ULONG open_flags, ULONG open_mode, EAOP2* eaop2,
                std::shared_ptr<FatFile>* out, ULONG* action_out) {
    OpenRequest req;
    if (APIRET rc = parse_request(open_flags, open_mode, &req)) return rc;
    Target t;
    if (APIRET rc = target_of(name, false, &t)) return rc;
    Volume& v = *t.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (t.comps.empty()) return ERROR_ACCESS_DENIED;
    Place p;
    if (APIRET rc = locate(v, t.comps, &p)) return rc;
    ULONG action;
    if (APIRET rc = choose_action(req, p, &action)) return rc;
    // A read-only handle still writes to the volume when its open creates or replaces the file.
    const bool writes = req.access != OPEN_ACCESS_READONLY || action != FILE_EXISTED;
    if (writes) {
        if (APIRET rc = check_writable(v)) return rc;
    }
    // Attributes in eaop2 matter only for a created or replaced file; a plain open of an existing
    // one ignores them.
    if (action != FILE_EXISTED && eaop2 && asks_for_eas(eaop2->fpFEA2List)) return ERROR_EAS_NOT_SUPPORTED;

    auto f = std::make_shared<FatFile>();
    f->vol = t.vol;
    f->can_read = req.access != OPEN_ACCESS_WRITEONLY;
    f->can_write = req.access != OPEN_ACCESS_READONLY;
    f->write_through = (open_mode & (OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_NO_CACHE)) != 0;
    f->records_fd = reopen(v);
    const bool deny_read = req.share == OPEN_SHARE_DENYREADWRITE || req.share == OPEN_SHARE_DENYREAD;
    const bool deny_write = req.share == OPEN_SHARE_DENYREADWRITE || req.share == OPEN_SHARE_DENYWRITE;
    // Records are keyed by the offset of the directory slot, which identifies the file on the
    // volume without its name.
    auto take_records = [&](std::uint64_t entry_offset) {
        return f->records_fd < 0 || take_share_records(f->records_fd, share_records_of(entry_offset), f->can_read,
                                                        f->can_write, deny_read, deny_write);
    };

    std::size_t created = 0;
    if (action == FILE_CREATED) {
        // The slot must exist before its records can be taken, because its offset is their key.
        if (APIRET rc = add_slot(v, p.dir, new_entry(p.name, given_attributes(attribute)), &created)) return rc;
        const Slot& slot = p.dir.slots[created];
        if (APIRET rc = node_of(v, slot, &f->node)) return rc;
        take_records(slot.offset);
    } else {
        const Slot& slot = p.dir.slots[p.index];
        // A conflict is found before anything is truncated.
        if (!take_records(slot.offset)) return ERROR_SHARING_VIOLATION;
        if (APIRET rc = node_of(v, slot, &f->node)) return rc;
    }
    Node& n = *f->node;
    if (action == FILE_TRUNCATED) {
        // Cut to nothing first, so that growing to cbFile afterwards keeps none of the old
        // contents.
        if (APIRET rc = node_resize(v, n, 0)) return rc;
        n.entry[entry::ATTR] = given_attributes(attribute);
    }
    if (action != FILE_EXISTED && cbFile > 0) {
        if (APIRET rc = node_resize(v, n, cbFile)) {
            // Takes back the entry this open made, so that a full disk does not leave an empty
            // file behind.
            if (action == FILE_CREATED) remove_slot(v, p.dir, created);
            return rc;
        }
    }
    if (action == FILE_TRUNCATED) {
        // A created file's attributes went out with add_slot; those of a replaced one were changed
        // only in the node.
        if (APIRET rc = store_entry(v, n)) return rc;
    }
    // Counted last, so a failed open leaves nothing for fat_close to balance.
    ++n.opens;
    *out = std::move(f);
    if (action_out) *action_out = action;
    return NO_ERROR;
}

// Only the last handle on a node finishes the file; the others just lower the count. The result of
// finishing is returned, but the handle is closed whatever it is.
APIRET fat_close(FatFile& f) {
    if (f.closed) return ERROR_INVALID_HANDLE;
    f.closed = true;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    APIRET rc = NO_ERROR;
    if (--f.node->opens == 0) rc = node_finish(v, *f.node);
    // After node_finish, so that the sync also covers anything written there.
    if (f.write_through && f.can_write) to_medium(v, WHOLE_MEDIUM);
    // Released after the file is finished, so the sharing records hold until then. The -1 below
    // keeps the destructor from closing a descriptor number that may have been reused.
    if (f.records_fd >= 0) ::close(f.records_fd);
    f.records_fd = -1;
    return rc;
}

APIRET fat_read(FatFile& f, PVOID buf, ULONG cb, ULONG* actual) {
    if (!f.can_read) return ERROR_ACCESS_DENIED;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    std::uint32_t got = 0;
    if (APIRET rc = node_read(v, *f.node, f.pos, buf, cb, &got)) return rc;
    // Moves by what was really read, which may be less than cb; after an error both position and
    // *actual are unchanged.
    f.pos += got;
    if (actual) *actual = got;
    return NO_ERROR;
}

APIRET fat_write(FatFile& f, const void* buf, ULONG cb, ULONG* actual) {
    if (!f.can_write) return ERROR_ACCESS_DENIED;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (APIRET rc = check_writable(v)) return rc;
    Runs runs;
    // Written ranges are collected only for write-through handles. For others runs stays empty and
    // no sync is made. Success means all cb bytes were taken, so the position moves by cb.
    if (APIRET rc = node_write(v, *f.node, f.pos, buf, cb, f.write_through ? &runs : nullptr)) return rc;
    f.pos += cb;
    if (!runs.empty()) to_medium(v, runs);
    if (actual) *actual = cb;
    return NO_ERROR;
}

APIRET fat_seek(FatFile& f, LONGLONG ib, ULONG method, LONGLONG* actual) {
    if (method > FILE_END) return ERROR_INVALID_FUNCTION;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    // The end is the node's current size, so growth through another handle counts. With size 100,
    // FILE_END and -30 give 70, while -101 fails and leaves the position alone. Going past the end
    // is allowed.
    const LONGLONG base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? static_cast<LONGLONG>(f.pos)
                                                                           : static_cast<LONGLONG>(f.node->size);
    if (base + ib < 0) return ERROR_NEGATIVE_SEEK;
    f.pos = static_cast<std::uint64_t>(base + ib);
    if (actual) *actual = base + ib;
    return NO_ERROR;
}

// The handle's position is not moved, even when it ends up beyond the new size.
APIRET fat_set_size(FatFile& f, LONGLONG size) {
    if (size < 0) return ERROR_INVALID_PARAMETER;
    if (!f.can_write) return ERROR_ACCESS_DENIED;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (APIRET rc = check_writable(v)) return rc;
    return node_resize(v, *f.node, static_cast<std::uint64_t>(size));
}

APIRET fat_flush(FatFile& f) {
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    // Syncs and drops the whole image, not just this file's ranges, so other files' written data
    // goes out too.
    to_medium(v, WHOLE_MEDIUM);
    return NO_ERROR;
}

APIRET fat_query_file_info(FatFile& f, ULONG level, PVOID info, ULONG cb) {
    if (!info) return ERROR_INVALID_PARAMETER;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (level == FIL_QUERYEASFROMLIST) {
        if (cb < sizeof(EAOP2)) return ERROR_BUFFER_OVERFLOW;
        auto* op = static_cast<EAOP2*>(info);
        // No object behind the name: every EA asked for comes back empty.
        return ea_query_list(std::string(), -1, op->fpGEA2List, op->fpFEA2List, &op->oError);
    }
    FileStatus fs;
    // Size is passed from the node, the same value fat_seek measures the end from.
    status_of_entry(v.layout, f.node->entry, f.node->size, &fs);
    return put_status(fs, 4, level, info, cb);
}

APIRET fat_set_file_info(FatFile& f, ULONG level, PVOID info, ULONG cb) {
    if (!info) return ERROR_INVALID_PARAMETER;
    if (level != FIL_STANDARD && level != FIL_STANDARDL && level != FIL_QUERYEASIZE) return ERROR_INVALID_LEVEL;
    Volume& v = *f.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (APIRET rc = check_writable(v)) return rc;
    // For a set, this level carries an EA list. A list that asks for nothing succeeds without any
    // change.
    if (level == FIL_QUERYEASIZE) {
        if (cb < sizeof(EAOP2)) return ERROR_INSUFFICIENT_BUFFER;
        return asks_for_eas(static_cast<EAOP2*>(info)->fpFEA2List) ? ERROR_EAS_NOT_SUPPORTED : NO_ERROR;
    }
    StandardSet in;
    // Parsed into a local first, so a bad buffer leaves the shared entry untouched.
    if (APIRET rc = read_standard(level, info, cb, &in)) return rc;
    Node& n = *f.node;
    apply_standard(in, &n.entry);
    // A time set after the last write is the one the file keeps at close.
    if (in.wdate != 0 || in.wtime != 0) n.modified = false;
    return store_entry(v, n);
}

}  // namespace os2fs
