// The allocation table of a FAT12/FAT16 volume: 12-bit entries packed two
// in three bytes, or 16-bit entries, kept in memory with the sectors that
// changed.
#include "os2/fat_internal.h"
#include "os2/layout.h"

namespace os2fs::fat {

namespace {

constexpr std::uint32_t END_12 = 0xFF8, END_16 = 0xFFF8;

// Byte offset of a cluster's entry in the table.
std::uint32_t entry_at(const Layout& l, std::uint32_t cluster) {
    return l.bits == 12 ? cluster + cluster / 2 : cluster * 2;
}

void mark_dirty(const Layout& l, Table& t, std::uint32_t byte) {
    const std::uint32_t sector = byte / l.bytes_per_sector;
    if (sector < t.dirty.size()) t.dirty[sector] = true;
}

}  // namespace

std::uint32_t table_get(const Layout& l, const Table& t, std::uint32_t cluster) {
    const std::uint32_t at = entry_at(l, cluster);
    if (at + 1 >= t.bytes.size()) return end_mark(l);
    const std::uint32_t v = get_u16(t.bytes.data() + at);
    if (l.bits == 16) return v;
    return cluster & 1 ? v >> 4 : v & 0xFFF;
}

void table_set(const Layout& l, Table& t, std::uint32_t cluster, std::uint32_t value) {
    const std::uint32_t at = entry_at(l, cluster);
    if (at + 1 >= t.bytes.size()) return;
    const bool was_free = table_get(l, t, cluster) == 0;
    std::uint32_t v = value;
    if (l.bits == 12) {
        const std::uint32_t old = get_u16(t.bytes.data() + at);
        v = cluster & 1 ? (old & 0x000F) | ((value & 0xFFF) << 4) : (old & 0xF000) | (value & 0xFFF);
    }
    put_u16(t.bytes.data() + at, static_cast<std::uint16_t>(v));
    mark_dirty(l, t, at);
    mark_dirty(l, t, at + 1);
    const bool now_free = value == 0;
    if (was_free && !now_free) --t.free_count;
    if (!was_free && now_free) ++t.free_count;
}

std::uint32_t end_mark(const Layout& l) { return l.bits == 12 ? 0xFFF : 0xFFFF; }

bool is_end(const Layout& l, std::uint32_t value) { return value >= (l.bits == 12 ? END_12 : END_16); }

void count_free(const Layout& l, Table& t) {
    t.free_count = 0;
    for (std::uint32_t c = 2; c <= l.clusters + 1; ++c)
        if (table_get(l, t, c) == 0) ++t.free_count;
}

}  // namespace os2fs::fat
