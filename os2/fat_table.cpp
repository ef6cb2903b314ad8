// The allocation table of a FAT12/FAT16 volume: 12-bit entries packed two
// in three bytes, or 16-bit entries, kept in memory (every copy) with the
// sectors that changed.
#include "os2/fat_internal.h"
#include "os2/layout.h"

namespace os2fs::fat {

namespace {

// Reads and changes single entries of the table in memory. Changes go through table_set, which
// updates all copies and keeps three things in step: the dirty sectors, the number of free
// clusters and refs, the count of entries pointing at each cluster. count_free builds the last two
// from the table and must run before table_set adjusts them.
constexpr std::uint32_t END_12 = 0xFF8, END_16 = 0xFFF8;

// Byte offset of a cluster's entry in the table.
std::uint32_t entry_at(const Layout& l, std::uint32_t cluster) {
    // For 12 bits, cluster 4 starts at byte 6 and cluster 5 at byte 7, so the two share byte 7.
    return l.bits == 12 ? cluster + cluster / 2 : cluster * 2;
}

void mark_dirty(const Layout& l, Table& t, std::uint32_t byte) {
    const std::uint32_t sector = byte / l.bytes_per_sector;
    if (sector < t.dirty.size()) t.dirty[sector] = true;
}

std::uint32_t get_in(const Layout& l, const std::vector<std::uint8_t>& copy, std::uint32_t cluster) {
    const std::uint32_t at = entry_at(l, cluster);
    // An entry outside the table reads as the end of a chain, so following a chain stops there.
    if (at + 1 >= copy.size()) return end_mark(l);
    const std::uint32_t v = get_u16(copy.data() + at);
    if (l.bits == 16) return v;
    return cluster & 1 ? v >> 4 : v & 0xFFF;
}

void set_in(const Layout& l, std::vector<std::uint8_t>& copy, std::uint32_t cluster, std::uint32_t value) {
    const std::uint32_t at = entry_at(l, cluster);
    if (at + 1 >= copy.size()) return;
    std::uint32_t v = value;
    if (l.bits == 12) {
        const std::uint32_t old = get_u16(copy.data() + at);
        // Keeps the neighbour's four bits: with 0x1234 in place, storing 0xABC gives 0x1ABC for an
        // even cluster and 0xABC4 for an odd one.
        v = cluster & 1 ? (old & 0x000F) | ((value & 0xFFF) << 4) : (old & 0xF000) | (value & 0xFFF);
    }
    put_u16(copy.data() + at, static_cast<std::uint16_t>(v));
}

}  // namespace

std::uint32_t table_get(const Layout& l, const Table& t, std::uint32_t cluster) {
    return get_in(l, t.bytes, cluster);
}

// A cluster that is in use in just one copy counts as used.
bool free_everywhere(const Layout& l, const Table& t, std::uint32_t cluster) {
    if (get_in(l, t.bytes, cluster) != 0) return false;
    for (const auto& copy : t.others)
        if (get_in(l, copy, cluster) != 0) return false;
    return true;
}

void table_set(const Layout& l, Table& t, std::uint32_t cluster, std::uint32_t value) {
    const std::uint32_t at = entry_at(l, cluster);
    if (at + 1 >= t.bytes.size()) return;
    // Has to be asked before the copies change, or the free count could not be adjusted.
    const bool was_free = free_everywhere(l, t, cluster);
    const std::uint32_t old = get_in(l, t.bytes, cluster);
    if (l.valid_cluster(old) && old < t.refs.size() && t.refs[old] > 0) --t.refs[old];
    if (l.valid_cluster(value) && value < t.refs.size()) ++t.refs[value];
    set_in(l, t.bytes, cluster, value);
    for (auto& copy : t.others) set_in(l, copy, cluster, value);
    mark_dirty(l, t, at);
    // An entry can cross a sector border: with 512-byte sectors, the 12-bit entry of cluster 341
    // lies in bytes 511 and 512.
    mark_dirty(l, t, at + 1);
    const bool now_free = value == 0;
    if (was_free && !now_free) --t.free_count;
    if (!was_free && now_free) ++t.free_count;
}

std::uint32_t end_mark(const Layout& l) { return l.bits == 12 ? 0xFFF : 0xFFFF; }

bool is_end(const Layout& l, std::uint32_t value) { return value >= (l.bits == 12 ? END_12 : END_16); }

void count_free(const Layout& l, Table& t) {
    t.free_count = 0;
    // Cluster numbers start at 2 and run to clusters + 1, hence two more places.
    t.refs.assign(std::size_t{l.clusters} + 2, 0);
    for (std::uint32_t c = 2; c <= l.clusters + 1; ++c) {
        if (free_everywhere(l, t, c)) ++t.free_count;
        const std::uint32_t next = get_in(l, t.bytes, c);
        if (l.valid_cluster(next)) ++t.refs[next];
    }
}

}  // namespace os2fs::fat
