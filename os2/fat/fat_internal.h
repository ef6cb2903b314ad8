// Private: the layer's own FAT12/FAT16 driver, shared by the fat_*.cpp
// files. A volume is an image file or block device whose sector 0 holds a
// sound boot sector; everything on it is read and written field by field,
// and every structure that names a place on the medium (cluster numbers,
// chains, directory slots) is checked against the volume before it is used,
// so a damaged medium gives an OS/2 error, never a read or write outside it.
#pragma once

#include "os2/fs/fs_internal.h"
#include "os2/byte_fields.h"
#include "os2/fs/share_records.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace os2fs::fat {

// What a damaged file system gives: a cluster chain that leaves the volume,
// loops, or ends before the file does; a cluster number out of range.
constexpr APIRET DAMAGED = ERROR_SECTOR_NOT_FOUND;

// ---------------------------------------------------------------- fat_layout.cpp

// Where the parts of a volume lie, from its boot sector.
struct Layout {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t cluster_bytes = 0;
    std::uint32_t fats = 0;
    std::uint32_t fat_bytes = 0;      // one copy of the table
    std::uint64_t fat_offset = 0;     // the first copy
    std::uint32_t root_entries = 0;
    std::uint64_t root_offset = 0;
    std::uint64_t data_offset = 0;    // cluster 2
    std::uint32_t clusters = 0;       // data clusters: numbers 2 to clusters + 1
    std::uint64_t volume_bytes = 0;
    int bits = 12;                    // 12 or 16
    std::uint8_t media = 0;
    std::uint32_t serial = 0;         // from the extended boot record, else 0
    std::string boot_label;           // likewise (11 characters), else empty

    // Clusters that hold that many bytes.
    std::size_t clusters_for(std::uint64_t bytes) const {
        return static_cast<std::size_t>((bytes + cluster_bytes - 1) / cluster_bytes);
    }
    std::uint64_t cluster_offset(std::uint32_t c) const {
        return data_offset + std::uint64_t{c - 2} * cluster_bytes;
    }
    bool valid_cluster(std::uint32_t c) const { return c >= 2 && c <= clusters + 1; }
};

// Bytes of the boot sector that read_layout needs.
constexpr std::size_t BOOT_BYTES = 512;

// Checks a boot sector: jump instruction, sector and cluster sizes, reserved
// sectors, table copies and size, root directory, media byte, a cluster
// count of FAT12 or FAT16, and a volume no larger than the medium. False
// for anything else (no file system: an unformatted disk).
bool read_layout(const std::uint8_t* boot, std::uint64_t medium_bytes, Layout* out);

// ---------------------------------------------------------------- fat_table.cpp

// The allocation table, in memory, with the sectors that changed since it
// was last written. Chains are followed in the first copy; the others are
// kept as they are on the medium, so that a cluster another copy holds is
// never handed out and a sector written back changes only the entries set.
struct Table {
    std::vector<std::uint8_t> bytes;  // every copy, one after the other
    std::uint32_t copies = 1;
    std::vector<bool> dirty;          // one per sector of a copy
    // How many entries of the first copy name each cluster: more than the
    // one before it in its chain means another chain runs into it. Counted
    // when a chain is first cut, kept up to date from then on.
    std::vector<std::uint16_t> refs;
    std::uint32_t free_count = 0;     // clusters free in every copy
    std::uint32_t hint = 2;           // where the next search for a free cluster starts
};

// The entry of a cluster in the first copy.
std::uint32_t table_get(const Layout& l, const Table& t, std::uint32_t cluster);
// Sets the entry of a cluster in every copy.
void table_set(const Layout& l, Table& t, std::uint32_t cluster, std::uint32_t value);
// The cluster is free in every copy: the only kind given to a file.
bool free_everywhere(const Layout& l, const Table& t, std::uint32_t cluster);
// The value that ends a chain, and whether a value does.
std::uint32_t end_mark(const Layout& l);
bool is_end(const Layout& l, std::uint32_t value);
// Counts the clusters free in every copy (t.free_count).
void count_free(const Layout& l, Table& t);
// Counts the entries that name each cluster (t.refs), once.
void count_refs(const Layout& l, Table& t);

// ---------------------------------------------------------------- fat_volume.cpp

struct Node;

// A mounted volume: one per image per process while anything uses it.
struct Volume {
    std::mutex mutex;
    int fd = -1;
    bool writable = false;            // fd open for writing
    bool write_protected = false;     // image mode bits allow no writing, or fd read-only
    bool is_block = false;
    dev_t dev = 0;
    ino_t ino = 0;
    // The image as this process last left it: a change seen at the next
    // call came from elsewhere, and the volume is read again.
    std::int64_t known_mtime = 0, known_ctime = 0;
    off_t known_size = 0;
    bool wrote = false;               // something was written in this call
    bool gone = false;                // no longer holds a file system
    Layout layout;
    Table table;
    std::map<std::uint64_t, std::weak_ptr<Node>> nodes;  // open files by entry offset

    ~Volume();
};

// The volume on a drive that holds an image or block device, mounted or
// found already mounted; ERROR_NOT_DOS_DISK when its sector 0 holds no
// sound FAT boot sector.
APIRET volume_of(const DriveInfo& drive, std::shared_ptr<Volume>* out);

// One call on a volume: holds its lock, reads the volume again when the
// image changed since this process last used it, and afterwards notes the
// image's state when the call wrote.
class Session {
public:
    explicit Session(Volume& v);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // NO_ERROR, or ERROR_NOT_DOS_DISK when the image no longer holds a
    // file system.
    APIRET status() const { return status_; }

private:
    std::lock_guard<std::mutex> lock_;
    Volume& v_;
    APIRET status_ = NO_ERROR;
};

// Reads or writes bytes of the volume; anything outside it is DAMAGED.
APIRET read_bytes(Volume& v, std::uint64_t offset, void* buf, std::size_t n);
APIRET write_bytes(Volume& v, std::uint64_t offset, const void* buf, std::size_t n);
APIRET zero_bytes(Volume& v, std::uint64_t offset, std::uint64_t n);
// Writes the changed sectors of the table to every copy, the first copy
// first.
APIRET write_table(Volume& v);
// 19 when the volume may not be written.
APIRET check_writable(const Volume& v);

// ---------------------------------------------------------------- fat_chain.cpp

constexpr std::size_t WHOLE_CHAIN = SIZE_MAX;

// The clusters of a chain from its first cluster (0: no clusters), at most
// most of them (a file's chain may run on past its size, cross-linked into
// another file: that part is not the file's), each checked to lie in the
// volume. DAMAGED when the chain loops, leaves the volume, runs into a
// free or bad cluster, or ends before most clusters; out then holds the
// sound clusters before that point.
APIRET chain_of(const Volume& v, std::uint32_t first, std::vector<std::uint32_t>* out,
                std::size_t most = WHOLE_CHAIN);
// Clusters free in every copy that nobody counts on; own: those promised
// to the caller itself.
std::uint32_t available_clusters(const Volume& v, std::uint32_t own = 0);
// Adds count clusters free in every copy to the end of chain in the table
// (not yet written), own of them from those promised to the caller;
// ERROR_DISK_FULL and no change when there are not enough.
APIRET extend_chain(Volume& v, std::vector<std::uint32_t>& chain, std::uint32_t count, std::uint32_t own = 0);
// Keeps the first keep clusters of chain and frees the rest in the table,
// up to a cluster another chain runs into: from there on the clusters are
// that chain's too, and stay for fsck.fat.
void cut_chain(Volume& v, std::vector<std::uint32_t>& chain, std::size_t keep);
// Calls fn(offset, length, at) for each run of consecutive clusters that
// holds the bytes [pos, pos + n) of a chain (at: the run's first byte
// relative to pos); DAMAGED when the chain is too short.
template <class Fn>
APIRET for_each_run(const Layout& l, const std::vector<std::uint32_t>& chain, std::uint64_t pos,
                    std::uint64_t n, Fn fn) {
    const std::uint64_t cb = l.cluster_bytes;
    std::uint64_t done = 0;
    while (done < n) {
        const std::uint64_t at = pos + done;
        std::size_t i = static_cast<std::size_t>(at / cb);
        if (i >= chain.size()) return DAMAGED;
        const std::uint64_t start = l.cluster_offset(chain[i]) + at % cb;
        std::uint64_t length = cb - at % cb;
        while (done + length < n && i + 1 < chain.size() && chain[i + 1] == chain[i] + 1) {
            ++i;
            length += cb;
        }
        if (length > n - done) length = n - done;
        if (APIRET rc = fn(start, length, done)) return rc;
        done += length;
    }
    return NO_ERROR;
}

// ---------------------------------------------------------------- fat_name.cpp

using ShortName = std::array<std::uint8_t, 11>;

// The 8.3 name of one component (code page 437) as FAT keeps it: upper
// case, blank-padded, a first byte 0xE5 stored as 0x05. 123 for a character
// FAT cannot hold (or a name that is no 8.3 name at all: several dots, a
// leading dot, an empty base), 206 for a base above 8 or an extension
// above 3 characters. Trailing dots are dropped, as OS/2 does.
APIRET to_short_name(std::string_view comp, ShortName* out);
// "NAME.EXT" (or "NAME") of a directory entry's 11 name bytes.
std::string shown_name(const std::uint8_t* name11);

// ---------------------------------------------------------------- fat_dir.cpp

// Fields of a 32-byte directory entry.
namespace entry {
constexpr unsigned NAME = 0;          // 11 bytes
constexpr unsigned ATTR = 11;
constexpr unsigned CREATE_TENTHS = 13;
constexpr unsigned CREATE_TIME = 14;  // u16
constexpr unsigned CREATE_DATE = 16;  // u16
constexpr unsigned ACCESS_DATE = 18;  // u16
constexpr unsigned WRITE_TIME = 22;   // u16
constexpr unsigned WRITE_DATE = 24;   // u16
constexpr unsigned CLUSTER = 26;      // u16
constexpr unsigned SIZE = 28;         // u32
constexpr unsigned BYTES = 32;
}  // namespace entry

constexpr std::uint8_t ATTR_READONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN = 0x02;
constexpr std::uint8_t ATTR_SYSTEM = 0x04;
constexpr std::uint8_t ATTR_VOLUME = 0x08;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE = 0x20;
constexpr std::uint8_t ATTR_LONG_NAME = 0x0F;
constexpr std::uint8_t SLOT_END = 0x00;
constexpr std::uint8_t SLOT_DELETED = 0xE5;

using Entry = std::array<std::uint8_t, entry::BYTES>;

struct Slot {
    std::uint64_t offset = 0;  // of its 32 bytes on the volume
    Entry bytes{};
};

// A directory: the root (cluster 0) or a chain of clusters, and its slots.
struct Directory {
    std::uint32_t cluster = 0;
    std::vector<std::uint32_t> chain;
    std::vector<Slot> slots;
};

std::uint32_t first_cluster(const Entry& e);
std::uint32_t entry_size(const Entry& e);
// A slot that holds a file or directory (not free, not a long-name part,
// not the volume label).
bool is_object(const Entry& e);
// A slot that holds the volume label.
bool is_label(const Entry& e);
// The slot ends the directory: no slot after it is in use.
bool is_end_slot(const Entry& e);
// (fat_chain.cpp) The clusters an entry accounts for: a file's as many as
// its size needs, a directory's its whole chain.
APIRET chain_of_entry(const Volume& v, const Entry& e, std::vector<std::uint32_t>* out);
// (fat_chain.cpp) Frees what an entry accounts for (chain_of_entry) and writes the table;
// a damaged chain is left for fsck.fat rather than risk freeing another
// file's clusters.
APIRET free_clusters_of(Volume& v, const Entry& e);

APIRET read_directory(Volume& v, std::uint32_t cluster, Directory* out);
// The slot of a file or directory with that name, or -1.
int find_slot(const Directory& d, const ShortName& name);
// Writes an entry into a free slot, growing a subdirectory by a zeroed
// cluster when it is full (cluster and table first, the entry last).
// ERROR_CANNOT_MAKE for a full root directory, ERROR_DISK_FULL when no
// cluster is free.
APIRET add_slot(Volume& v, Directory& d, const Entry& e, std::size_t* index);
// Marks slot i and the long-name parts in front of it deleted.
APIRET remove_slot(Volume& v, Directory& d, std::size_t i);
// A directory holds nothing but "." and "..".
bool is_empty(const Directory& d);
// The packed date and time of now (local time), for new and changed entries.
void now_stamp(FDATE* date, FTIME* time);
// A set of times and attributes (level 1 or 11) applied to an entry; the
// directory bit stays as it is.
void apply_standard(const StandardSet& in, Entry* e);
// An entry for a new object (times now, no cluster, size 0).
Entry new_entry(const ShortName& name, std::uint8_t attr);

// Where a path leads: the directory that holds (or would hold) its last
// component, and the slot, if any.
struct Place {
    bool root = false;
    Directory dir;
    int index = -1;
    ShortName name{};
};

// Follows components (code page 437, "." and ".." resolved) from the root.
// A component FAT cannot hold gives 123 or 206; a directory of the path
// that is missing (or a file) gives 3.
APIRET locate(Volume& v, const std::vector<std::string>& comps, Place* out);
// The directory that comps names; 3 when it is missing or not a directory.
APIRET open_directory(Volume& v, const std::vector<std::string>& comps, Directory* out);

// Where the sharing records of the object whose entry lies at offset are
// kept on the image: four bytes a directory slot, above those of the image
// file itself.
inline off_t share_records_of(std::uint64_t entry_offset) {
    return SHARE_BASE + SHARE_RECORD_BYTES * static_cast<off_t>(1 + entry_offset / entry::BYTES);
}

// An FEA2LIST with at least one entry: a file system without EAs refuses
// it (ERROR_EAS_NOT_SUPPORTED); an empty one asks for nothing.
inline bool asks_for_eas(const BYTE* fea2list) { return fea2list && get_u32(fea2list) > 4; }

// ---------------------------------------------------------------- fat_node.cpp

// A file that is open: one per file per process, shared by its handles.
struct Node {
    std::uint64_t entry_offset = 0;
    Entry entry{};
    // The clusters that hold the bytes below valid: no more are taken
    // before they are written.
    std::vector<std::uint32_t> chain;
    std::uint32_t size = 0;
    // Bytes below this were written (or were there at open), and it is the
    // size the entry on the medium shows; bytes from here to size read as
    // zeros and are written as zeros at the last close, so a file never
    // shows what its clusters held before, not even after a kill.
    std::uint32_t valid = 0;
    // Clusters the size counts on beyond the chain: free on the medium,
    // but not for any other file or directory while the node lives.
    std::uint32_t promised = 0;
    // The chain ends before the size does (or loops, or leaves the
    // volume): reads give what it holds, then DAMAGED; nothing is written
    // but an emptying, which leaves the chain to fsck.fat.
    bool damaged = false;
    bool modified = false;            // written since the last time stamp
    int opens = 0;
};

// The open-file state of the object in slot (shared when it is open).
APIRET node_of(Volume& v, const Slot& slot, std::shared_ptr<Node>* out);
// Writes the node's entry (size: the bytes written, and first cluster from
// the node; a damaged file's stay as they were).
APIRET store_entry(Volume& v, Node& n);
APIRET node_read(Volume& v, Node& n, std::uint64_t pos, void* buf, std::uint32_t count, std::uint32_t* got);
// Writes data, then the table, then the entry; all or nothing on a full
// disk. The byte ranges of the medium written are added to runs when given.
APIRET node_write(Volume& v, Node& n, std::uint64_t pos, const void* buf, std::uint32_t count,
                  std::vector<std::pair<std::uint64_t, std::uint64_t>>* runs = nullptr);
// Shrinking writes the entry first and then frees clusters; growing
// promises clusters (ERROR_DISK_FULL when they are not there) and writes
// nothing.
APIRET node_resize(Volume& v, Node& n, std::uint64_t size);
// The last close: zeros where nothing was written, then the table, then
// the entry with its time stamp when the file was written; no promise
// outlives it.
APIRET node_finish(Volume& v, Node& n);

// Status of an entry for the information and find calls.
void status_of_entry(const Layout& l, const Entry& e, std::uint32_t size, FileStatus* out);

}  // namespace os2fs::fat

namespace os2fs::fat {

// ---------------------------------------------------------------- fat_route.cpp

// A name on a FAT drive: the mounted volume and the components below its
// root (code page 437, "." and ".." resolved, never above the root).
struct Target {
    int drive = 0;
    std::shared_ptr<Volume> vol;
    std::vector<std::string> comps;
};

// ERROR_NOT_DOS_DISK when the name's drive holds no FAT file system (or
// the name has no drive: a host name). wildcards: the last component may
// hold * and ?.
APIRET target_of(PCSZ name, bool wildcards, Target* out);
APIRET target_of_drive(int drive, Target* out);

}  // namespace os2fs::fat
