// Directories of a FAT volume: the fixed root and cluster-chained
// subdirectories, their 32-byte slots, and paths through them.
#include "os2/fat/fat_internal.h"
#include "os2/byte_fields.h"

#include <ctime>

namespace os2fs::fat {

namespace {

// FAT keeps at most this many slots in a directory.
constexpr std::uint64_t MOST_SLOTS = 65536;
// Byte offset, inside a long-name slot, of the checksum that ties the slot to its short name;
// remove_slot compares it before deleting a part.
constexpr unsigned LONG_NAME_CHECKSUM = 13;
constexpr std::uint8_t LAST_LONG_PART = 0x40;

// The low six attribute bits must match as a whole: a long-name part also carries the volume bit,
// so testing that bit alone would confuse it with a label.
bool is_long_name_part(const Entry& e) { return (e[entry::ATTR] & 0x3F) == ATTR_LONG_NAME; }

bool is_dot_entry(const Entry& e) {
    return e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '));
}

// Rotates the 8-bit sum right by one, then adds the next name byte, modulo 256. For a name
// starting "AB", 0x41 becomes 0x80 + 0x20 + 0x42 = 0xE2.
std::uint8_t short_name_checksum(const std::uint8_t* name11) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

// Each slot keeps its absolute offset on the medium, so a later change writes straight to it
// without following the chain again.
void add_slots(Directory* d, const std::uint8_t* bytes, std::uint64_t offset, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Slot s;
        s.offset = offset + i * entry::BYTES;
        std::copy(bytes + i * entry::BYTES, bytes + (i + 1) * entry::BYTES, s.bytes.begin());
        d->slots.push_back(s);
    }
}

}  // namespace

std::uint32_t first_cluster(const Entry& e) { return get_u16(e.data() + entry::CLUSTER); }
std::uint32_t entry_size(const Entry& e) { return get_u32(e.data() + entry::SIZE); }

bool is_end_slot(const Entry& e) { return e[0] == SLOT_END; }

// Files and subdirectories only. Long-name parts and labels share the same slots but must not be
// found, opened or counted as contents.
bool is_object(const Entry& e) {
    return e[0] != SLOT_END && e[0] != SLOT_DELETED && !is_long_name_part(e) && !(e[entry::ATTR] & ATTR_VOLUME);
}

bool is_label(const Entry& e) {
    return e[0] != SLOT_END && e[0] != SLOT_DELETED && !is_long_name_part(e) && (e[entry::ATTR] & ATTR_VOLUME);
}

// Cluster 0 stands for the root, a fixed area with no chain; any other number starts a chain.
// Either way the slots come out in directory order.
APIRET read_directory(Volume& v, std::uint32_t cluster, Directory* out) {
    const Layout& l = v.layout;
    out->cluster = cluster;
    out->chain.clear();
    out->slots.clear();
    std::vector<std::uint8_t> bytes;
    if (cluster == 0) {
        bytes.resize(std::size_t{l.root_entries} * entry::BYTES);
        if (APIRET rc = read_bytes(v, l.root_offset, bytes.data(), bytes.size())) return rc;
        add_slots(out, bytes.data(), l.root_offset, l.root_entries);
        return NO_ERROR;
    }
    if (APIRET rc = chain_of(v, cluster, &out->chain)) return rc;
    const std::uint64_t total = std::uint64_t{l.cluster_bytes} * out->chain.size();
    // Checked before the buffer is sized, so a damaged table cannot ask for more than 65536 slots
    // of 32 bytes, 2 MiB.
    if (total / entry::BYTES > MOST_SLOTS) return DAMAGED;
    bytes.resize(static_cast<std::size_t>(total));
    APIRET rc = for_each_run(l, out->chain, 0, total, [&](std::uint64_t at, std::uint64_t n, std::uint64_t to) {
        return read_bytes(v, at, bytes.data() + to, static_cast<std::size_t>(n));
    });
    if (rc) return rc;
    const std::size_t per_cluster = l.cluster_bytes / entry::BYTES;
    for (std::size_t i = 0; i < out->chain.size(); ++i)
        add_slots(out, bytes.data() + i * l.cluster_bytes, l.cluster_offset(out->chain[i]), per_cluster);
    return NO_ERROR;
}

// Compares all name bytes exactly. Slots past the end mark are not looked at, whatever they still
// hold.
int find_slot(const Directory& d, const ShortName& name) {
    for (std::size_t i = 0; i < d.slots.size(); ++i) {
        const Entry& e = d.slots[i].bytes;
        if (is_end_slot(e)) break;
        if (is_object(e) && std::equal(name.begin(), name.end(), e.begin())) return static_cast<int>(i);
    }
    return -1;
}

// Takes the first deleted or end slot. It does not look for an equal name, so the caller must have
// done so, as locate does.
APIRET add_slot(Volume& v, Directory& d, const Entry& e, std::size_t* index) {
    std::size_t i = 0;
    while (i < d.slots.size() && d.slots[i].bytes[0] != SLOT_END && d.slots[i].bytes[0] != SLOT_DELETED) ++i;
    if (i == d.slots.size()) {
        const Layout& l = v.layout;
        // The root has a fixed size and cannot grow. A subdirectory may grow up to the limit: with
        // 2048-byte clusters, 64 slots each, it must hold no more than 65472 before.
        if (d.cluster == 0 || d.slots.size() + l.cluster_bytes / entry::BYTES > MOST_SLOTS) return ERROR_CANNOT_MAKE;
        // A new zeroed cluster, linked in, before the entry goes into it.
        const std::size_t before = d.chain.size();
        if (APIRET rc = extend_chain(v, d.chain, 1)) return rc;
        const std::uint32_t added = d.chain.back();
        // Old contents of a reused cluster would read as directory entries, so it is zeroed before
        // the table on the medium links it in.
        APIRET rc = zero_bytes(v, l.cluster_offset(added), l.cluster_bytes);
        if (!rc) rc = write_table(v);
        if (rc) {
            cut_chain(v, d.chain, before);
            return rc;
        }
        const std::vector<std::uint8_t> zeros(l.cluster_bytes, 0);
        add_slots(&d, zeros.data(), l.cluster_offset(added), l.cluster_bytes / entry::BYTES);
    }
    // The copy in memory changes only after the write succeeds, so a failed write leaves it as it
    // was.
    if (APIRET rc = write_bytes(v, d.slots[i].offset, e.data(), e.size())) return rc;
    d.slots[i].bytes = e;
    *index = i;
    return NO_ERROR;
}

APIRET remove_slot(Volume& v, Directory& d, std::size_t i) {
    // Computed before the loop, which overwrites the first name byte that the sum includes.
    const std::uint8_t checksum = short_name_checksum(d.slots[i].bytes.data());
    // The entry first: long-name parts left behind are only orphans, which
    // a check of the disk removes without touching any file.
    for (std::size_t j = i + 1; j-- > 0;) {
        // Runs from slot i backwards, since long-name parts lie in front of their short entry.
        // With the short entry in slot 6 and parts 0x01 in slot 5 and 0x42 in slot 4, it deletes
        // 6, 5, 4 and stops at the 0x40 flag.
        Entry& e = d.slots[j].bytes;
        if (j < i && (!is_long_name_part(e) || e[0] == SLOT_DELETED || e[LONG_NAME_CHECKSUM] != checksum)) break;
        const std::uint8_t order = e[0];
        e[0] = SLOT_DELETED;
        if (APIRET rc = write_bytes(v, d.slots[j].offset, e.data(), 1)) return rc;
        if (j < i && (order & LAST_LONG_PART)) break;
    }
    return NO_ERROR;
}

bool is_empty(const Directory& d) {
    for (const Slot& s : d.slots) {
        if (is_end_slot(s.bytes)) break;
        if (is_object(s.bytes) && !is_dot_entry(s.bytes)) return false;
    }
    return true;
}

void now_stamp(FDATE* date, FTIME* time) { to_fdate_ftime(std::time(nullptr), date, time); }

// A zero date and time together leave the write stamp alone, but attributes are replaced even by
// 0. Directory and volume bits survive: 0x11 set to 0x20 gives 0x30.
void apply_standard(const StandardSet& in, Entry* e) {
    if (in.wdate != 0 || in.wtime != 0) {
        put_u16(&(*e)[entry::WRITE_DATE], in.wdate);
        put_u16(&(*e)[entry::WRITE_TIME], in.wtime);
    }
    if (in.adate != 0) put_u16(&(*e)[entry::ACCESS_DATE], in.adate);
    constexpr std::uint8_t settable = ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE;
    (*e)[entry::ATTR] = static_cast<std::uint8_t>(((*e)[entry::ATTR] & ~settable) | (in.attr & settable));
}

Entry new_entry(const ShortName& name, std::uint8_t attr) {
    // Zeroed, so the first cluster and size are 0: an object with no chain yet.
    Entry e{};
    std::copy(name.begin(), name.end(), e.begin());
    e[entry::ATTR] = attr;
    FDATE date;
    FTIME time;
    now_stamp(&date, &time);
    put_u16(&e[entry::CREATE_TIME], time);
    put_u16(&e[entry::CREATE_DATE], date);
    put_u16(&e[entry::ACCESS_DATE], date);
    put_u16(&e[entry::WRITE_TIME], time);
    put_u16(&e[entry::WRITE_DATE], date);
    return e;
}

// A missing directory on the way is an error, but a missing last component is not: index is then
// -1, with dir and name filled in, which is what a create needs.
APIRET locate(Volume& v, const std::vector<std::string>& comps, Place* out) {
    *out = Place{};
    if (comps.empty()) {
        out->root = true;
        return NO_ERROR;
    }
    std::uint32_t dir = 0;
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) {
        ShortName name;
        if (APIRET rc = to_short_name(comps[i], &name)) return rc;
        Directory d;
        if (APIRET rc = read_directory(v, dir, &d)) return rc;
        const int k = find_slot(d, name);
        if (k < 0 || !(d.slots[k].bytes[entry::ATTR] & ATTR_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
        dir = first_cluster(d.slots[k].bytes);  // 0: a ".." that leads to the root
    }
    if (APIRET rc = to_short_name(comps.back(), &out->name)) return rc;
    if (APIRET rc = read_directory(v, dir, &out->dir)) return rc;
    out->index = find_slot(out->dir, out->name);
    return NO_ERROR;
}

APIRET open_directory(Volume& v, const std::vector<std::string>& comps, Directory* out) {
    if (comps.empty()) return read_directory(v, 0, out);
    Place p;
    if (APIRET rc = locate(v, comps, &p)) return rc;
    if (p.index < 0) return ERROR_PATH_NOT_FOUND;
    const Entry& e = p.dir.slots[p.index].bytes;
    if (!(e[entry::ATTR] & ATTR_DIRECTORY)) return ERROR_PATH_NOT_FOUND;
    return read_directory(v, first_cluster(e), out);
}

}  // namespace os2fs::fat
