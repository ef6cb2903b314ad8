// Files on a FAT volume: reading and writing through the cluster chain, in
// the order that leaves a checkable file system when a run is killed: data
// first, then the table copies, then the directory entry; shrinking the
// other way round.
#include "os2/fat_internal.h"
#include "os2/layout.h"

#include <algorithm>
#include <cstring>

namespace os2fs::fat {

namespace {

// Serves reads and writes of a file from one shared Node per directory entry, which holds the
// cluster chain, the size and a mark called valid. Bytes from valid up to size have not been
// written yet: node_read answers them with zeros, and node_write and node_finish put the zeros on
// disk when they must be there. node_of supplies the node, node_write and node_resize change chain
// and size together, and store_entry puts the result into the directory. node_finish has to run
// before the last reference goes, since valid exists only in memory.
constexpr std::uint64_t LARGEST_FILE = 0xFFFFFFFFu;

// Rounds up: with clusters of 2048 bytes, 0 bytes need none, 2048 need one and 2049 need two.
std::size_t clusters_for(const Layout& l, std::uint64_t bytes) {
    return static_cast<std::size_t>((bytes + l.cluster_bytes - 1) / l.cluster_bytes);
}

// The range is half open, and an empty or reversed one does nothing, so node_write can pass valid
// and pos without comparing them first.
APIRET zero_range(Volume& v, const Node& n, std::uint64_t from, std::uint64_t to) {
    if (to <= from) return NO_ERROR;
    return for_each_run(v.layout, n.chain, from, to - from, [&](std::uint64_t at, std::uint64_t len, std::uint64_t) {
        return zero_bytes(v, at, len);
    });
}

}  // namespace

APIRET node_of(Volume& v, const Slot& slot, std::shared_ptr<Node>* out) {
    auto it = v.nodes.find(slot.offset);
    if (it != v.nodes.end()) {
        // The map holds weak references, so a node lives as long as its users. Sharing it keeps
        // two opens of one file from working with different chains and sizes.
        if (auto live = it->second.lock()) {
            *out = std::move(live);
            return NO_ERROR;
        }
    }
    auto n = std::make_shared<Node>();
    n->entry_offset = slot.offset;
    n->entry = slot.bytes;
    n->size = entry_size(slot.bytes);
    // The entry on disk has no field for valid, so a freshly loaded file counts as fully written.
    n->valid = n->size;
    if (APIRET rc = chain_of(v, first_cluster(slot.bytes), &n->chain)) return rc;
    // Drops the entries of nodes that are gone, so the map does not grow with each file ever
    // opened.
    for (auto e = v.nodes.begin(); e != v.nodes.end();) e = e->second.expired() ? v.nodes.erase(e) : std::next(e);
    v.nodes[slot.offset] = n;
    *out = std::move(n);
    return NO_ERROR;
}

APIRET store_entry(Volume& v, Node& n) {
    // An empty file names cluster 0, even while its old chain still hangs on the node, as when
    // node_resize shrinks to nothing.
    const std::uint32_t first = n.size == 0 || n.chain.empty() ? 0 : n.chain.front();
    put_u16(&n.entry[entry::CLUSTER], static_cast<std::uint16_t>(first));
    put_u32(&n.entry[entry::SIZE], n.size);
    return write_bytes(v, n.entry_offset, n.entry.data(), n.entry.size());
}

APIRET node_read(Volume& v, Node& n, std::uint64_t pos, void* buf, std::uint32_t count, std::uint32_t* got) {
    *got = 0;
    if (pos >= n.size || count == 0) return NO_ERROR;
    const std::uint64_t length = std::min<std::uint64_t>(count, n.size - pos);
    // With size 1000, valid 600, pos 500 and count 300, length is 300 and stored is 100; the
    // remaining 200 bytes are filled with zeros below.
    const std::uint64_t stored = pos < n.valid ? std::min<std::uint64_t>(length, n.valid - pos) : 0;
    auto* p = static_cast<std::uint8_t*>(buf);
    APIRET rc = for_each_run(v.layout, n.chain, pos, stored, [&](std::uint64_t at, std::uint64_t len, std::uint64_t to) {
        return read_bytes(v, at, p + to, static_cast<std::size_t>(len));
    });
    if (rc) return rc;
    std::memset(p + stored, 0, static_cast<std::size_t>(length - stored));
    *got = static_cast<std::uint32_t>(length);
    return NO_ERROR;
}

APIRET node_write(Volume& v, Node& n, std::uint64_t pos, const void* buf, std::uint32_t count,
                  std::vector<std::pair<std::uint64_t, std::uint64_t>>* runs) {
    if (count == 0) return NO_ERROR;
    const std::uint64_t end = pos + count;
    if (end > LARGEST_FILE) return ERROR_DISK_FULL;
    const Layout& l = v.layout;
    const std::size_t before = n.chain.size();
    // Counts up to the larger of end and size, so a write in the middle asks for no fewer clusters
    // than the file needs.
    const std::size_t need = clusters_for(l, std::max<std::uint64_t>(end, n.size));
    if (need > before) {
        if (APIRET rc = extend_chain(v, n.chain, static_cast<std::uint32_t>(need - before))) return rc;
    }
    const auto* p = static_cast<const std::uint8_t*>(buf);
    // Fills the gap before pos. Without this, moving valid past it would expose whatever the
    // clusters held before.
    APIRET rc = zero_range(v, n, n.valid, pos);
    if (!rc)
        rc = for_each_run(l, n.chain, pos, count, [&](std::uint64_t at, std::uint64_t len, std::uint64_t from) {
            if (runs) runs->emplace_back(at, len);
            return write_bytes(v, at, p + from, static_cast<std::size_t>(len));
        });
    if (rc) {
        cut_chain(v, n.chain, before);  // nothing of the new clusters reached the table on disk
        return rc;
    }
    if (n.chain.size() > before) {
        if (APIRET trc = write_table(v)) return trc;
    }
    // Moves only after the data is written; a failed write leaves the old mark.
    n.valid = static_cast<std::uint32_t>(std::max<std::uint64_t>(n.valid, end));
    const bool longer = end > n.size;
    if (longer) n.size = static_cast<std::uint32_t>(end);
    n.modified = true;
    n.entry[entry::ATTR] |= ATTR_ARCHIVE;
    // An overwrite in place leaves the entry on disk alone; the archive bit and the time stamp
    // wait for node_finish.
    if (longer || n.chain.size() > before) return store_entry(v, n);
    return NO_ERROR;
}

APIRET node_resize(Volume& v, Node& n, std::uint64_t size) {
    if (size > LARGEST_FILE) return ERROR_DISK_FULL;
    if (size == n.size) return NO_ERROR;
    const Layout& l = v.layout;
    const std::size_t need = clusters_for(l, size);
    n.modified = true;
    n.entry[entry::ATTR] |= ATTR_ARCHIVE;
    if (size < n.size) {
        n.size = static_cast<std::uint32_t>(size);
        // Lowered with the size, so that growing the file again shows zeros and not the bytes cut
        // off here.
        n.valid = std::min(n.valid, n.size);
        if (APIRET rc = store_entry(v, n)) return rc;
        if (need >= n.chain.size()) return NO_ERROR;
        cut_chain(v, n.chain, need);
        return write_table(v);
    }
    const std::size_t before = n.chain.size();
    if (need > before) {
        if (APIRET rc = extend_chain(v, n.chain, static_cast<std::uint32_t>(need - before))) return rc;
        if (APIRET rc = write_table(v)) return rc;
    }
    // Growing writes no data: valid stays behind, and the new part reads as zeros.
    n.size = static_cast<std::uint32_t>(size);
    return store_entry(v, n);
}

APIRET node_finish(Volume& v, Node& n) {
    // Comes before the test of modified, because the next node_of will take all bytes up to size
    // as written.
    if (n.valid < n.size) {
        if (APIRET rc = zero_range(v, n, n.valid, n.size)) return rc;
        n.valid = n.size;
    }
    if (!n.modified) return NO_ERROR;
    FDATE date;
    FTIME time;
    now_stamp(&date, &time);
    put_u16(&n.entry[entry::WRITE_DATE], date);
    put_u16(&n.entry[entry::WRITE_TIME], time);
    n.modified = false;
    return store_entry(v, n);
}

void status_of_entry(const Layout& l, const Entry& e, std::uint32_t size, FileStatus* out) {
    out->wdate = get_u16(&e[entry::WRITE_DATE]);
    out->wtime = get_u16(&e[entry::WRITE_TIME]);
    out->cdate = get_u16(&e[entry::CREATE_DATE]);
    out->ctime = get_u16(&e[entry::CREATE_TIME]);
    // A zero date means none was recorded. Date and time are replaced together so that they belong
    // to the same moment.
    if (out->cdate == 0) {
        out->cdate = out->wdate;
        out->ctime = out->wtime;
    }
    out->adate = get_u16(&e[entry::ACCESS_DATE]);
    out->atime = 0;
    if (out->adate == 0) out->adate = out->wdate;
    const bool dir = e[entry::ATTR] & ATTR_DIRECTORY;
    // A directory reports size 0, and with it an allocation of 0.
    out->size = dir ? 0 : size;
    out->alloc = static_cast<std::int64_t>(clusters_for(l, static_cast<std::uint64_t>(out->size))) * l.cluster_bytes;
    out->attr = e[entry::ATTR] & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE);
}

}  // namespace os2fs::fat
