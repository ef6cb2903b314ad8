// Calls by name on a FAT drive: delete, directories, find, path
// information, free space, volume label, current directory.
#include "os2/fat/fat.h"
#include "os2/fat/fat_internal.h"

#include <fcntl.h>
#include <unistd.h>

namespace os2fs {

namespace fat {

namespace {

// A named object on a mounted, locked volume.
struct Named {
    // Holds the shared pointer to the volume, so the volume stays mounted while this object lives.
    Target t;
    Place p;
};

// Mounts the volume of name, locks it for the call, finds the object.
template <class Fn>
APIRET with_place(PCSZ name, Fn fn) {
    // Declared before the session so that it is destroyed after it: n.t.vol may be the last
    // reference to the volume, and the session's end still needs the mutex and descriptor inside
    // it.
    Named n;
    if (APIRET rc = target_of(name, false, &n.t)) return rc;
    Volume& v = *n.t.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    // A last component that does not exist is no failure here: it shows as a negative index, and
    // each fn decides what that means. Creating a directory needs it negative; deleting needs it
    // to be there.
    if (APIRET rc = locate(v, n.t.comps, &n.p)) return rc;
    return fn(v, n);
}

// Whether any handle, of any process of the suite, holds the object open.
bool in_use(const Volume& v, std::uint64_t entry_offset) {
    // The share records are derived from the byte offset of the directory entry, so that offset is
    // what identifies an object between processes.
    return share_records_held(v.fd, share_records_of(entry_offset));
}

// The status of the root directory: a directory without times, or with
// those of the volume label.
void root_status(Volume& v, FileStatus* fs) {
    *fs = FileStatus{};
    Directory root;
    // A root that cannot be read is not reported: the status keeps its defaults and still says
    // directory.
    if (read_directory(v, 0, &root) == NO_ERROR) {
        for (const Slot& s : root.slots) {
            if (is_end_slot(s.bytes)) break;
            if (is_label(s.bytes)) {
                status_of_entry(v.layout, s.bytes, 0, fs);
                break;
            }
        }
    }
    // Set after the loop because a label entry brings its own size and attributes, and only its
    // times are wanted.
    fs->size = fs->alloc = 0;
    fs->attr = FILE_DIRECTORY;
}

// True for the current directory and for every directory above it, since only the components of t
// are compared. With A\B\C current, A\B matches on its two components, while A\B\C\D is longer
// than the current path and fails at once.
bool names_current_dir(const Target& t) {
    const auto current = drive_current_dir(t.drive);
    if (current.size() < t.comps.size()) return false;
    for (std::size_t i = 0; i < t.comps.size(); ++i) {
        // Both sides are compared in their on-disk form, so different spellings of one short name
        // count as equal. A name that cannot be converted matches nothing.
        ShortName a, b;
        if (to_short_name(t.comps[i], &a) || to_short_name(current[i], &b) || a != b) return false;
    }
    return true;
}

}  // namespace

}  // namespace fat

using namespace fat;

APIRET fat_delete(PCSZ name) {
    return with_place(name, [](Volume& v, Named& n) -> APIRET {
        if (APIRET rc = check_writable(v)) return rc;
        // The root has no entry of its own, so this must come before the index is used.
        if (n.p.root) return ERROR_ACCESS_DENIED;
        if (n.p.index < 0) return ERROR_FILE_NOT_FOUND;
        const Slot& s = n.p.dir.slots[n.p.index];
        const std::uint8_t attr = s.bytes[entry::ATTR];
        // Directories are removed by fat_delete_dir, which first makes sure that they are empty.
        if (attr & (ATTR_DIRECTORY | ATTR_READONLY)) return ERROR_ACCESS_DENIED;
        if (in_use(v, s.offset)) return ERROR_SHARING_VIOLATION;
        // A copy, because s refers into n.p.dir, which remove_slot works on, and the clusters can
        // only be found from the entry as it was.
        const Entry gone = s.bytes;
        // The entry goes first: clusters left allocated are only lost, and
        // a check of the disk frees them.
        if (APIRET rc = remove_slot(v, n.p.dir, static_cast<std::size_t>(n.p.index))) return rc;
        return free_clusters_of(v, gone);
    });
}

APIRET fat_create_dir(PCSZ name, EAOP2* eaop2) {
    return with_place(name, [&](Volume& v, Named& n) -> APIRET {
        if (APIRET rc = check_writable(v)) return rc;
        // Any existing object of that name, file or directory, gives the same error.
        if (n.p.root || n.p.index >= 0) return ERROR_ACCESS_DENIED;
        if (eaop2 && asks_for_eas(eaop2->fpFEA2List)) return ERROR_EAS_NOT_SUPPORTED;
        const Layout& l = v.layout;
        // The directory's cluster with "." and "..", then the table, then
        // its entry in the parent.
        std::vector<std::uint32_t> chain;
        // This changes the table in memory only; nothing reaches the disk before write_table
        // below.
        if (APIRET rc = extend_chain(v, chain, 1)) return rc;
        // Built without a name at first, as it also serves as the model for "." and ".."; the real
        // name is filled in just before the entry goes into the parent.
        Entry self = new_entry(ShortName{}, ATTR_DIRECTORY);
        put_u16(&self[entry::CLUSTER], static_cast<std::uint16_t>(chain.front()));
        // The whole cluster is zeroed, not just the two entries: a zero first byte ends a FAT
        // directory, and old data left in the cluster would otherwise be read as entries.
        std::vector<std::uint8_t> cluster(l.cluster_bytes, 0);
        Entry dot = self, dotdot = self;
        std::fill(dot.begin(), dot.begin() + 11, ' ');
        std::fill(dotdot.begin(), dotdot.begin() + 11, ' ');
        dot[0] = dotdot[0] = dotdot[1] = '.';
        // "." keeps the new cluster copied from self, while ".." points to the parent, where FAT
        // uses 0 for the root.
        put_u16(&dotdot[entry::CLUSTER], static_cast<std::uint16_t>(n.p.dir.cluster));
        std::copy(dot.begin(), dot.end(), cluster.begin());
        std::copy(dotdot.begin(), dotdot.end(), cluster.begin() + entry::BYTES);
        APIRET rc = write_bytes(v, l.cluster_offset(chain.front()), cluster.data(), cluster.size());
        if (!rc) rc = write_table(v);
        std::copy(n.p.name.begin(), n.p.name.end(), self.begin());
        std::size_t index;
        if (!rc) rc = add_slot(v, n.p.dir, self, &index);
        // Undoes the allocation: keeping 0 clusters frees the new one in memory, and the table is
        // written again. The result of that write is dropped so that the caller gets the first
        // error.
        if (rc) {
            cut_chain(v, chain, 0);
            write_table(v);
        }
        return rc;
    });
}

APIRET fat_delete_dir(PCSZ name) {
    return with_place(name, [](Volume& v, Named& n) -> APIRET {
        if (APIRET rc = check_writable(v)) return rc;
        if (n.p.root) return ERROR_ACCESS_DENIED;
        // A missing directory is reported as a missing path, unlike a missing file in fat_delete.
        if (n.p.index < 0) return ERROR_PATH_NOT_FOUND;
        const Entry& e = n.p.dir.slots[n.p.index].bytes;
        if (!(e[entry::ATTR] & ATTR_DIRECTORY) || (e[entry::ATTR] & ATTR_READONLY)) return ERROR_ACCESS_DENIED;
        // This also refuses a directory that lies above the current one.
        if (names_current_dir(n.t)) return ERROR_CURRENT_DIRECTORY;
        Directory inside;
        if (APIRET rc = read_directory(v, first_cluster(e), &inside)) return rc;
        if (!is_empty(inside)) return ERROR_DIR_NOT_EMPTY;
        // Copied before the slot goes, as e is only a reference into the parent's slots. The entry
        // is removed before its clusters are freed, in the same order as for a file.
        const Entry gone = e;
        if (APIRET rc = remove_slot(v, n.p.dir, static_cast<std::size_t>(n.p.index))) return rc;
        return free_clusters_of(v, gone);
    });
}

APIRET fat_find(PCSZ pattern, ULONG level, std::vector<FindEntry>* out) {
    (void)level;  // no EAs: every entry's list is the empty one at both levels
    // Cleared first, so a failing call leaves no results of an earlier search.
    out->clear();
    Target t;
    if (APIRET rc = target_of(pattern, true, &t)) return rc;
    Volume& v = *t.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    if (t.comps.empty()) return ERROR_NO_MORE_FILES;
    // The last component is the pattern and the rest is the directory to search. All matches are
    // gathered under one session, so the list shows the directory at a single moment.
    const std::string wanted = t.comps.back();
    t.comps.pop_back();
    Directory d;
    if (APIRET rc = open_directory(v, t.comps, &d)) return rc;
    for (const Slot& s : d.slots) {
        if (is_end_slot(s.bytes)) break;
        if (!is_object(s.bytes)) continue;
        FindEntry e;
        e.name = shown_name(s.bytes.data());
        if (!wildcard_match(wanted, e.name)) continue;
        status_of_entry(v.layout, s.bytes, entry_size(s.bytes), &e.st);
        out->push_back(std::move(e));
    }
    // No match is still success here; the caller sees an empty list.
    return NO_ERROR;
}

APIRET fat_query_path_info(PCSZ name, ULONG level, PVOID info, ULONG cb) {
    if (!info) return ERROR_INVALID_PARAMETER;
    return with_place(name, [&](Volume& v, Named& n) -> APIRET {
        FileStatus fs;
        if (n.p.root) {
            root_status(v, &fs);
        } else if (n.p.index < 0) {
            return ERROR_FILE_NOT_FOUND;
        } else {
            // An open file's entry is the one its node keeps.
            const Slot& s = n.p.dir.slots[n.p.index];
            // Nodes are keyed by entry offset and held weakly, so a key may outlive its node. Only
            // a successful lock means that the file is open, and it keeps the node alive while its
            // status is read.
            auto it = v.nodes.find(s.offset);
            auto node = it == v.nodes.end() ? nullptr : it->second.lock();
            if (node)
                status_of_entry(v.layout, node->entry, node->size, &fs);
            else
                status_of_entry(v.layout, s.bytes, entry_size(s.bytes), &fs);
        }
        // Handled after the lookup, so a missing object is reported before a buffer that is too
        // small.
        if (level == FIL_QUERYEASFROMLIST) {
            if (cb < sizeof(EAOP2)) return ERROR_BUFFER_OVERFLOW;
            auto* op = static_cast<EAOP2*>(info);
            // No object behind the name: every EA asked for comes back empty.
            return ea_query_list(std::string(), -1, op->fpGEA2List, op->fpFEA2List, &op->oError);
        }
        return put_status(fs, 4, level, info, cb);
    });
}

APIRET fat_set_path_info(PCSZ name, ULONG level, PVOID info, ULONG cb) {
    if (!info) return ERROR_INVALID_PARAMETER;
    // Levels are checked before the volume is mounted or locked.
    if (level != FIL_STANDARD && level != FIL_STANDARDL && level != FIL_QUERYEASIZE) return ERROR_INVALID_LEVEL;
    return with_place(name, [&](Volume& v, Named& n) -> APIRET {
        if (n.p.root) return ERROR_ACCESS_DENIED;
        if (n.p.index < 0) return ERROR_FILE_NOT_FOUND;
        if (APIRET rc = check_writable(v)) return rc;
        // Nothing is written at this level: a list that asks for no EAs succeeds, any other is
        // refused.
        if (level == FIL_QUERYEASIZE) {
            if (cb < sizeof(EAOP2)) return ERROR_INSUFFICIENT_BUFFER;
            const auto* op = static_cast<const EAOP2*>(info);
            return asks_for_eas(op->fpFEA2List) ? ERROR_EAS_NOT_SUPPORTED : NO_ERROR;
        }
        StandardSet in;
        if (APIRET rc = read_standard(level, info, cb, &in)) return rc;
        Slot& s = n.p.dir.slots[n.p.index];
        auto it = v.nodes.find(s.offset);
        // For an open file the node's entry is the current one. Changing only the slot on disk
        // would leave the node with the old values.
        if (auto node = it == v.nodes.end() ? nullptr : it->second.lock()) {
            apply_standard(in, &node->entry);
            // A write date or time given by the caller clears the modified mark; with both zero
            // the mark stays as it is.
            if (in.wdate != 0 || in.wtime != 0) node->modified = false;
            return store_entry(v, *node);
        }
        apply_standard(in, &s.bytes);
        return write_bytes(v, s.offset, s.bytes.data(), s.bytes.size());
    });
}

APIRET fat_path_exists(PCSZ name) {
    return with_place(name, [](Volume&, Named& n) -> APIRET {
        // The root is tested by its flag, as it has no entry for the index to point to.
        return n.p.root || n.p.index >= 0 ? NO_ERROR : ERROR_FILE_NOT_FOUND;
    });
}

APIRET fat_space(int drive, FatSpace* out) {
    Target t;
    if (APIRET rc = target_of_drive(drive, &t)) return rc;
    Volume& v = *t.vol;
    Session session(v);
    // The session rereads the table if the image has changed, so the free count below belongs to
    // the present contents. On any error out is left untouched.
    if (APIRET rc = session.status()) return rc;
    out->sectors_per_unit = v.layout.sectors_per_cluster;
    out->units = v.layout.clusters;
    out->free_units = available_clusters(v);
    out->bytes_per_sector = v.layout.bytes_per_sector;
    return NO_ERROR;
}

APIRET fat_label(int drive, std::string* label, ULONG* serial) {
    Target t;
    if (APIRET rc = target_of_drive(drive, &t)) return rc;
    Volume& v = *t.vol;
    Session session(v);
    if (APIRET rc = session.status()) return rc;
    *serial = v.layout.serial;
    // The boot sector's label is only the fallback: a label entry in the root replaces it below.
    // The placeholder compared here is padded to the full 11 characters.
    std::string name = v.layout.boot_label == "NO NAME    " ? std::string() : v.layout.boot_label;
    Directory root;
    if (APIRET rc = read_directory(v, 0, &root)) return rc;
    for (const Slot& s : root.slots) {
        if (is_end_slot(s.bytes)) break;
        if (is_label(s.bytes)) {
            // A label fills name and extension as one run of 11 bytes without a dot. "DATA"
            // followed by seven blanks becomes "DATA" once the trailing blanks are cut.
            name.assign(reinterpret_cast<const char*>(s.bytes.data()), 11);
            break;
        }
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    *label = name;
    return NO_ERROR;
}

APIRET fat_set_current_dir(PCSZ name) {
    Target t;
    if (APIRET rc = target_of(name, false, &t)) return rc;
    Volume& v = *t.vol;
    {
        // The volume is locked only while the directory is looked up; recording the names below
        // does not need it.
        Session session(v);
        if (APIRET rc = session.status()) return rc;
        Directory d;
        // Opened only to prove that the path leads to a directory; its contents are not used.
        if (APIRET rc = open_directory(v, t.comps, &d)) return rc;
    }
    // The names as the disk holds them.
    std::vector<std::string> shown;
    for (const auto& c : t.comps) {
        ShortName s;
        to_short_name(c, &s);
        shown.push_back(shown_name(s.data()));
    }
    // For the root the list is empty.
    set_drive_current_dir(t.drive, std::move(shown));
    return NO_ERROR;
}

APIRET fat_ready(int drive) {
    Target t;
    if (APIRET rc = target_of_drive(drive, &t)) return rc;
    Session session(*t.vol);
    // Mounting alone is not enough: a volume already in use is returned without a look at its
    // medium, and the session is what checks that.
    return session.status();
}

}  // namespace os2fs
