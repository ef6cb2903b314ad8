// The boot sector of a FAT12/FAT16 volume: its parameter block, checked
// field by field before anything on the volume is trusted.
#include "os2/fat/fat_internal.h"
#include "os2/drives/floppy_geometry.h"
#include "os2/byte_fields.h"

namespace os2fs::fat {

namespace {

// Offsets in the boot sector. The parameter block sits at BPB, laid out as
// the drive's 36-byte block (its trailing drive fields are not read here).
constexpr unsigned JUMP = 0;
constexpr unsigned BPB = 11;
constexpr unsigned EXTENDED_SIGNATURE = 38;
constexpr unsigned SERIAL = 39;             // u32
constexpr unsigned LABEL = 43;              // 11 bytes
constexpr std::uint8_t EXTENDED_BOOT = 0x29;

// Cluster counts that make FAT12, FAT16 and FAT32.
constexpr std::uint32_t FAT16_FROM = 4085;
constexpr std::uint32_t FAT32_FROM = 65525;

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool read_layout(const std::uint8_t* boot, std::uint64_t medium_bytes, Layout* out) {
    if (boot[JUMP] != 0xEB && boot[JUMP] != 0xE9) return false;
    const FloppyGeometry g = read_bpb(boot + BPB);
    Layout l;
    l.bytes_per_sector = g.bytes_per_sector;
    l.sectors_per_cluster = g.sectors_per_cluster;
    const std::uint32_t reserved = g.reserved_sectors;
    l.fats = g.fats;
    l.root_entries = g.root_entries;
    const std::uint64_t total = g.total_sectors;
    l.media = g.media;
    const std::uint32_t sectors_per_fat = g.sectors_per_fat;  // 0 on FAT32, which is not served

    const std::uint32_t bps = l.bytes_per_sector;
    if (!power_of_two(bps) || bps < 128 || bps > 4096) return false;
    if (!power_of_two(l.sectors_per_cluster) || l.sectors_per_cluster > 128) return false;
    l.cluster_bytes = bps * l.sectors_per_cluster;
    if (l.cluster_bytes > 65536) return false;
    if (reserved < 1 || l.fats < 1 || l.fats > 4 || l.root_entries == 0 || sectors_per_fat == 0) return false;
    if (l.media != 0xF0 && l.media < 0xF8) return false;

    l.fat_bytes = sectors_per_fat * bps;
    l.fat_offset = std::uint64_t{reserved} * bps;
    l.root_offset = l.fat_offset + std::uint64_t{l.fats} * l.fat_bytes;
    const std::uint64_t root_bytes = (std::uint64_t{l.root_entries} * entry::BYTES + bps - 1) / bps * bps;
    l.data_offset = l.root_offset + root_bytes;
    l.volume_bytes = total * bps;
    if (l.volume_bytes > medium_bytes || l.data_offset >= l.volume_bytes) return false;
    const std::uint64_t clusters = (l.volume_bytes - l.data_offset) / l.cluster_bytes;
    if (clusters == 0 || clusters >= FAT32_FROM) return false;
    l.clusters = static_cast<std::uint32_t>(clusters);
    l.bits = l.clusters < FAT16_FROM ? 12 : 16;
    // The table must have an entry for every cluster.
    if ((std::uint64_t{l.clusters} + 2) * l.bits > std::uint64_t{l.fat_bytes} * 8) return false;

    if (boot[EXTENDED_SIGNATURE] == EXTENDED_BOOT) {
        l.serial = get_u32(boot + SERIAL);
        l.boot_label.assign(reinterpret_cast<const char*>(boot + LABEL), 11);
    }
    *out = l;
    return true;
}

}  // namespace os2fs::fat
