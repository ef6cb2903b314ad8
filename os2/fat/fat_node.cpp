// Files on a FAT volume: reading and writing through the cluster chain, in
// the order that leaves a checkable file system when a run is killed: data
// first, then the table copies, then the directory entry; shrinking the
// other way round.
#include "os2/fat/fat_internal.h"
#include "os2/byte_fields.h"

#include <algorithm>
#include <cstring>

namespace os2fs::fat {

namespace {

// The entry's size field and the node's size and valid are 32 bits wide, so an end above this
// would be cut short by the casts below.
constexpr std::uint64_t LARGEST_FILE = 0xFFFFFFFFu;

APIRET zero_range(Volume& v, const Node& n, std::uint64_t from, std::uint64_t to) {
    // A write that starts below valid passes to < from; without this test the unsigned difference
    // would wrap to a huge length.
    if (to <= from) return NO_ERROR;
    return for_each_run(v.layout, n.chain, from, to - from, [&](std::uint64_t at, std::uint64_t len, std::uint64_t) {
        return zero_bytes(v, at, len);
    });
}

// Counts on the clusters the node's size needs beyond its chain.
void update_promise(Volume& v, Node& n) {
    // A damaged node promises nothing. Otherwise, with 2048-byte clusters, a size of 5000 and one
    // cluster in the chain, want is 3 and promised becomes 2.
    const std::size_t want = n.damaged ? 0 : v.layout.clusters_for(n.size);
    const auto now = static_cast<std::uint32_t>(want > n.chain.size() ? want - n.chain.size() : 0);
    n.promised = now;
}

// Takes the clusters for the bytes below end and writes data there: the
// zeros from valid to pos, then fill(); the table after, when clusters
// were taken. Nothing reaches the table when a write fails.
template <class Fill>
APIRET take_and_fill(Volume& v, Node& n, std::uint64_t pos, std::uint64_t end, Fill fill) {
    const std::size_t before = n.chain.size();
    const std::size_t need = v.layout.clusters_for(std::max<std::uint64_t>(end, n.valid));
    if (need > before) {
        // Passing n.promised lets the node draw on the clusters held back for it. A failure here
        // has changed nothing, so there is nothing to undo.
        if (APIRET rc = extend_chain(v, n.chain, static_cast<std::uint32_t>(need - before), n.promised)) return rc;
    }
    // With valid at 100 and a write at 300, bytes 100 to 299 are zeroed first, so old cluster
    // contents never show in the gap.
    APIRET rc = zero_range(v, n, n.valid, pos);
    if (!rc) rc = fill();
    if (rc) {
        // Gives back only the clusters taken in this call; the table on the medium still holds the
        // old chain, because write_table comes after the data.
        cut_chain(v, n.chain, before);
        return rc;
    }
    if (n.chain.size() > before) return write_table(v);
    return NO_ERROR;
}

}  // namespace

APIRET node_of(Volume& v, const Slot& slot, std::shared_ptr<Node>* out) {
    auto it = v.nodes.find(slot.offset);
    if (it != v.nodes.end()) {
        // The map holds weak pointers, so an entry can outlive its node; a failed lock falls
        // through and builds a new node from the slot.
        if (auto live = it->second.lock()) {
            *out = std::move(live);
            return NO_ERROR;
        }
    }
    auto n = std::make_shared<Node>();
    n->entry_offset = slot.offset;
    n->entry = slot.bytes;
    n->size = entry_size(slot.bytes);
    n->valid = n->size;
    const APIRET rc = chain_of_entry(v, slot.bytes, &n->chain);
    // Damage does not fail the open: the chain keeps its sound clusters, which node_read can still
    // serve.
    if (rc == DAMAGED) {
        n->damaged = true;
    } else if (rc) {
        return rc;
    }
    // Drops the nodes nobody holds any more, so the map does not grow with each file ever opened.
    for (auto e = v.nodes.begin(); e != v.nodes.end();) e = e->second.expired() ? v.nodes.erase(e) : std::next(e);
    v.nodes[slot.offset] = n;
    *out = std::move(n);
    return NO_ERROR;
}

APIRET store_entry(Volume& v, Node& n) {
    if (!n.damaged) {
        // An emptying gets here before its chain is cut, so valid == 0 must give cluster 0 even
        // while the chain still has clusters.
        const std::uint32_t first = n.valid == 0 || n.chain.empty() ? 0 : n.chain.front();
        put_u16(&n.entry[entry::CLUSTER], static_cast<std::uint16_t>(first));
        put_u32(&n.entry[entry::SIZE], n.valid);
    }
    return write_bytes(v, n.entry_offset, n.entry.data(), n.entry.size());
}

APIRET node_read(Volume& v, Node& n, std::uint64_t pos, void* buf, std::uint32_t count, std::uint32_t* got) {
    *got = 0;
    if (pos >= n.size || count == 0) return NO_ERROR;
    std::uint64_t length = std::min<std::uint64_t>(count, n.size - pos);
    // With valid 1000 and size 5000, a read of 2000 bytes at 500 takes 500 from the medium and
    // gets 1500 zeros from the memset below.
    std::uint64_t stored = pos < n.valid ? std::min<std::uint64_t>(length, n.valid - pos) : 0;
    if (n.damaged) {
        // What the chain holds, then the error.
        const std::uint64_t held = std::uint64_t{v.layout.cluster_bytes} * n.chain.size();
        // With 2048-byte clusters and two sound ones, held is 4096: a read of 3000 at 3000 gives
        // 1096 bytes, and the next one, at 4096, gives DAMAGED.
        if (pos >= held) return DAMAGED;
        stored = length = std::min<std::uint64_t>(stored, held - pos);
    }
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
    if (n.damaged) return DAMAGED;
    const std::uint64_t end = pos + count;
    if (end > LARGEST_FILE) return ERROR_DISK_FULL;
    const std::size_t before = n.chain.size();
    const std::uint32_t was_valid = n.valid;
    const auto* p = static_cast<const std::uint8_t*>(buf);
    APIRET rc = take_and_fill(v, n, pos, end, [&] {
        return for_each_run(v.layout, n.chain, pos, count, [&](std::uint64_t at, std::uint64_t len, std::uint64_t from) {
            if (runs) runs->emplace_back(at, len);
            return write_bytes(v, at, p + from, static_cast<std::size_t>(len));
        });
    });
    if (rc) return rc;
    // Moves only after data and table are written, so a failed write leaves the node's sizes and
    // its entry as they were.
    n.valid = static_cast<std::uint32_t>(std::max<std::uint64_t>(n.valid, end));
    n.size = std::max(n.size, n.valid);
    update_promise(v, n);
    n.modified = true;
    n.entry[entry::ATTR] |= ATTR_ARCHIVE;
    // An overwrite below valid changes neither size nor first cluster, so its archive bit and time
    // stamp wait for node_finish.
    if (n.valid > was_valid || n.chain.size() > before) return store_entry(v, n);
    return NO_ERROR;
}

APIRET node_resize(Volume& v, Node& n, std::uint64_t size) {
    if (size > LARGEST_FILE) return ERROR_DISK_FULL;
    if (size == n.size) return NO_ERROR;
    if (n.damaged) {
        if (size != 0) return DAMAGED;
        // Emptied: the entry lets go of the chain, which fsck.fat reclaims.
        n.chain.clear();
        // With the flag cleared, store_entry writes size 0 and cluster 0 instead of keeping the
        // old fields.
        n.damaged = false;
    }
    const Layout& l = v.layout;
    n.modified = true;
    n.entry[entry::ATTR] |= ATTR_ARCHIVE;
    if (size < n.size) {
        n.size = static_cast<std::uint32_t>(size);
        n.valid = std::min(n.valid, n.size);
        // The entry shrinks before clusters are freed: a kill in between leaves lost clusters, not
        // an entry that points at freed ones.
        APIRET rc = store_entry(v, n);
        const std::size_t keep = l.clusters_for(size);
        // False when the cut falls among promised clusters the chain never took; update_promise
        // then lowers the count.
        if (!rc && keep < n.chain.size()) {
            cut_chain(v, n.chain, keep);
            rc = write_table(v);
        }
        update_promise(v, n);
        return rc;
    }
    // Counts everything beyond the chain, including what is already promised: with 2 clusters in
    // the chain, 1 promised and 6 wanted, need is 4, and the node's own 1 counts as available.
    const std::size_t need = l.clusters_for(size) - n.chain.size();
    if (need > available_clusters(v, n.promised)) return ERROR_DISK_FULL;
    n.size = static_cast<std::uint32_t>(size);
    update_promise(v, n);
    return NO_ERROR;
}

APIRET node_finish(Volume& v, Node& n) {
    APIRET rc = NO_ERROR;
    if (!n.damaged && n.valid < n.size) {
        // With pos and end both at size, the zero fill covers the whole tail from valid, and no
        // data follows.
        rc = take_and_fill(v, n, n.size, n.size, [] { return APIRET{NO_ERROR}; });
        if (!rc) {
            n.valid = n.size;
            n.modified = true;
        } else {
            // Falling back to valid also lets update_promise release the clusters that could not
            // be filled.
            n.size = n.valid;  // what the medium holds
        }
    }
    update_promise(v, n);
    if (!n.modified) return rc;
    FDATE date;
    FTIME time;
    now_stamp(&date, &time);
    put_u16(&n.entry[entry::WRITE_DATE], date);
    put_u16(&n.entry[entry::WRITE_TIME], time);
    n.modified = false;
    const APIRET stored = store_entry(v, n);
    // The entry is stored even after a failed zero fill, but the earlier error is the one
    // reported.
    return rc ? rc : stored;
}

void status_of_entry(const Layout& l, const Entry& e, std::uint32_t size, FileStatus* out) {
    out->wdate = get_u16(&e[entry::WRITE_DATE]);
    out->wtime = get_u16(&e[entry::WRITE_TIME]);
    out->cdate = get_u16(&e[entry::CREATE_DATE]);
    out->ctime = get_u16(&e[entry::CREATE_TIME]);
    // A zero creation date means none was recorded, so the write stamp stands in.
    if (out->cdate == 0) {
        out->cdate = out->wdate;
        out->ctime = out->wtime;
    }
    out->adate = get_u16(&e[entry::ACCESS_DATE]);
    out->atime = 0;
    if (out->adate == 0) out->adate = out->wdate;
    const bool dir = e[entry::ATTR] & ATTR_DIRECTORY;
    // The size comes from the caller because an open file's entry shows only its valid bytes. A
    // directory reports 0, and so an allocation of 0.
    out->size = dir ? 0 : size;
    out->alloc = static_cast<std::int64_t>(l.clusters_for(static_cast<std::uint64_t>(out->size))) * l.cluster_bytes;
    out->attr = e[entry::ATTR] & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_ARCHIVE);
}

}  // namespace os2fs::fat
