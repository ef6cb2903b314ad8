// The allocation table of a FAT12/FAT16 volume: 12-bit entries packed two
// in three bytes, or 16-bit entries, kept in memory (every copy) with the
// sectors that changed.
#include "os2/fat/fat_internal.h"
#include "os2/byte_fields.h"

#include <cstring>

namespace os2fs::fat {

namespace {

// Any value from these upwards ends a chain, not just the one that end_mark writes.
constexpr std::uint32_t END_12 = 0xFF8, END_16 = 0xFFF8;

// Byte offset of a cluster's entry in a copy of the table.
std::uint32_t entry_at(const Layout& l, std::uint32_t cluster) {
    // A 12-bit entry takes one and a half bytes, so cluster 5 starts at byte 7; with 16 bits it
    // starts at byte 10.
    return l.bits == 12 ? cluster + cluster / 2 : cluster * 2;
}

void mark_dirty(const Layout& l, Table& t, std::uint32_t byte) {
    const std::uint32_t sector = byte / l.bytes_per_sector;
    // The flags cover one copy of the table, and write_table applies them to every copy.
    if (sector < t.dirty.size()) t.dirty[sector] = true;
}

std::uint32_t get_in(const Layout& l, const std::uint8_t* copy, std::uint32_t cluster) {
    const std::uint32_t v = get_u16(copy + entry_at(l, cluster));
    if (l.bits == 16) return v;
    // Two 12-bit entries share the middle byte. With bytes 34 12 56 (hex) from offset 3, cluster 2
    // reads 0x1234 and keeps 0x234, and cluster 3 reads 0x5612 and keeps 0x561.
    return cluster & 1 ? v >> 4 : v & 0xFFF;
}

void set_in(const Layout& l, std::uint8_t* copy, std::uint32_t cluster, std::uint32_t value) {
    std::uint8_t* at = copy + entry_at(l, cluster);
    std::uint32_t v = value;
    if (l.bits == 12) {
        const std::uint32_t old = get_u16(at);
        // The four bits that belong to the neighbouring cluster are kept: the low ones for an odd
        // cluster, the high ones for an even one.
        v = cluster & 1 ? (old & 0x000F) | ((value & 0xFFF) << 4) : (old & 0xF000) | (value & 0xFFF);
    }
    put_u16(at, static_cast<std::uint16_t>(v));
}

// Both bytes of the entry must lie within the copy, hence the + 1.
bool in_table(const Layout& l, std::uint32_t cluster) { return entry_at(l, cluster) + 1 < l.fat_bytes; }

}  // namespace

std::uint32_t table_get(const Layout& l, const Table& t, std::uint32_t cluster) {
    // Only the first copy is read. A cluster beyond the table reads as the end of a chain.
    return in_table(l, cluster) ? get_in(l, t.bytes.data(), cluster) : end_mark(l);
}

// A cluster that any copy shows as used does not count as free.
bool free_everywhere(const Layout& l, const Table& t, std::uint32_t cluster) {
    if (!in_table(l, cluster)) return false;
    for (std::uint32_t copy = 0; copy < t.copies; ++copy)
        if (get_in(l, t.bytes.data() + std::size_t{copy} * l.fat_bytes, cluster) != 0) return false;
    return true;
}

void table_set(const Layout& l, Table& t, std::uint32_t cluster, std::uint32_t value) {
    if (!in_table(l, cluster)) return;
    // Taken before the write, as the free count moves only when a cluster changes between free and
    // used.
    const bool was_free = free_everywhere(l, t, cluster);
    // The reference counts are kept up only once count_refs has built them; until then refs is
    // empty.
    if (!t.refs.empty()) {
        const std::uint32_t old = get_in(l, t.bytes.data(), cluster);
        if (l.valid_cluster(old) && t.refs[old] > 0) --t.refs[old];
        if (l.valid_cluster(value)) ++t.refs[value];
    }
    for (std::uint32_t copy = 0; copy < t.copies; ++copy)
        set_in(l, t.bytes.data() + std::size_t{copy} * l.fat_bytes, cluster, value);
    const std::uint32_t at = entry_at(l, cluster);
    mark_dirty(l, t, at);
    // A 12-bit entry can straddle two sectors: with 512-byte sectors, cluster 341 occupies bytes
    // 511 and 512.
    mark_dirty(l, t, at + 1);
    const bool now_free = value == 0;
    if (was_free && !now_free) --t.free_count;
    if (!was_free && now_free) ++t.free_count;
}

std::uint32_t end_mark(const Layout& l) { return l.bits == 12 ? 0xFFF : 0xFFFF; }

bool is_end(const Layout& l, std::uint32_t value) { return value >= (l.bits == 12 ? END_12 : END_16); }

void count_free(const Layout& l, Table& t) {
    // Run at every mount, so the usual case is quick: copies that agree
    // with the first leave it to decide, and 16-bit entries are counted
    // in a plain loop.
    const std::uint8_t* first = t.bytes.data();
    bool same = true;
    for (std::uint32_t copy = 1; copy < t.copies && same; ++copy)
        same = std::memcmp(first, first + std::size_t{copy} * l.fat_bytes, l.fat_bytes) == 0;
    std::uint32_t n = 0;
    if (same && l.bits == 16) {
        for (std::uint32_t c = 2; c <= l.clusters + 1; ++c) n += (first[2 * c] | first[2 * c + 1]) == 0;
    } else if (same) {
        for (std::uint32_t c = 2; c <= l.clusters + 1; ++c) n += get_in(l, first, c) == 0;
    } else {
        // Where the copies differ, the same test is used as in table_set, so the count and its
        // later changes agree.
        for (std::uint32_t c = 2; c <= l.clusters + 1; ++c) n += free_everywhere(l, t, c);
    }
    t.free_count = n;
}

// Counts how many entries point to each cluster: 0 for the start of a chain, 1 further along, more
// where chains cross. Built on first use; later calls return at once.
void count_refs(const Layout& l, Table& t) {
    if (!t.refs.empty()) return;
    // Data clusters are numbered from 2 to clusters + 1, so the array needs two more places than
    // there are clusters.
    t.refs.assign(std::size_t{l.clusters} + 2, 0);
    for (std::uint32_t c = 2; c <= l.clusters + 1; ++c) {
        const std::uint32_t next = get_in(l, t.bytes.data(), c);
        if (l.valid_cluster(next)) ++t.refs[next];
    }
}

}  // namespace os2fs::fat
