// Standard floppy geometries and the BIOS parameter block, field by field.
#include "os2/drives/floppy_geometry.h"

#include "os2/byte_fields.h"

#include <array>

namespace os2fs {

namespace {

// Converts between a medium's size in bytes, its geometry and the 36-byte parameter block. A size
// is first looked up in a table whose rows hold what differs between standard floppies; a block
// device that matches no row gets a layout computed from its size. write_bpb and read_bpb carry a
// geometry to and from the block's little-endian fields, and usable_geometry judges separately
// whether the values can be worked with, since reading does not check them. No state is kept
// between calls.
struct StandardFloppy {
    std::uint16_t sectors_per_track, heads, cylinders;
    std::uint8_t media, sectors_per_cluster;
    std::uint16_t root_entries, sectors_per_fat;
    std::uint8_t device_type;
};

// All with 512-byte sectors, one reserved sector and two FATs.
constexpr std::array<StandardFloppy, 8> STANDARD = {{
    {8, 1, 40, 0xFE, 1, 64, 1, DEVICE_525_LOW},     // 160K
    {9, 1, 40, 0xFC, 1, 64, 2, DEVICE_525_LOW},     // 180K
    {8, 2, 40, 0xFF, 2, 112, 1, DEVICE_525_LOW},    // 320K
    {9, 2, 40, 0xFD, 2, 112, 2, DEVICE_525_LOW},    // 360K
    {9, 2, 80, 0xF9, 2, 112, 3, DEVICE_35_LOW},     // 720K
    {15, 2, 80, 0xF9, 1, 224, 7, DEVICE_525_HIGH},  // 1.2M
    {18, 2, 80, 0xF0, 1, 224, 9, DEVICE_OTHER},     // 1.44M
    {36, 2, 80, 0xF0, 2, 240, 9, DEVICE_35_EXTRA},  // 2.88M
}};

FloppyGeometry from_standard(const StandardFloppy& s) {
    FloppyGeometry g;
    g.bytes_per_sector = 512;
    g.sectors_per_cluster = s.sectors_per_cluster;
    g.reserved_sectors = 1;
    g.fats = 2;
    g.root_entries = s.root_entries;
    g.media = s.media;
    g.sectors_per_fat = s.sectors_per_fat;
    g.sectors_per_track = s.sectors_per_track;
    g.heads = s.heads;
    g.cylinders = s.cylinders;
    // Derived from the track layout, so it cannot disagree with it: 18 sectors * 2 heads * 80
    // cylinders gives 2880.
    g.total_sectors = static_cast<std::uint32_t>(g.chs_sectors());
    g.device_type = s.device_type;
    g.attributes = 0;
    return g;
}

}  // namespace

// Only an exact size matches. The eight sizes all differ, so the order of the table does not
// matter.
std::optional<FloppyGeometry> standard_floppy(std::uint64_t bytes) {
    for (const auto& s : STANDARD) {
        if (std::uint64_t{512} * s.sectors_per_track * s.heads * s.cylinders == bytes) return from_standard(s);
    }
    return std::nullopt;
}

// The dereference relies on the table row with 512 * 18 * 2 * 80 = 1474560 bytes; changing that
// row would leave the optional empty.
FloppyGeometry floppy_1440() { return *standard_floppy(1474560); }

FloppyGeometry block_device_geometry(std::uint64_t bytes, bool fixed) {
    FloppyGeometry g;
    if (auto s = standard_floppy(bytes)) {
        g = *s;
    } else {
        g.bytes_per_sector = 512;
        g.sectors_per_track = 63;
        g.heads = 2;
        // Division drops a partial cylinder: 100000000 bytes / 64512 gives 1550 cylinders, hence
        // 195300 sectors. Under 64512 bytes the result is 0 cylinders, which usable_geometry
        // rejects.
        std::uint64_t cylinders = bytes / (std::uint64_t{512} * 63 * 2);
        g.cylinders = static_cast<std::uint16_t>(cylinders > 65535 ? 65535 : cylinders);
        g.total_sectors = static_cast<std::uint32_t>(g.chs_sectors());
        g.sectors_per_cluster = 4;
        g.root_entries = 512;
        g.media = 0xF8;
        g.sectors_per_fat = 0;  // no file system is assumed
        g.device_type = fixed ? DEVICE_FIXED : DEVICE_OTHER;
    }
    g.attributes = fixed ? ATTR_NOT_REMOVABLE : 0;
    // Needed for a fixed device of a standard floppy size, whose table entry brought a floppy
    // drive type.
    if (fixed) g.device_type = DEVICE_FIXED;
    return g;
}

void write_bpb(const FloppyGeometry& g, std::uint8_t* out) {
    // Clears the bytes no field below covers, 25 to 30; out must have room for all 36.
    for (unsigned i = 0; i < bpb::SIZE; ++i) out[i] = 0;
    put_u16(out + bpb::BYTES_PER_SECTOR, g.bytes_per_sector);
    out[bpb::SECTORS_PER_CLUSTER] = g.sectors_per_cluster;
    put_u16(out + bpb::RESERVED_SECTORS, g.reserved_sectors);
    out[bpb::FATS] = g.fats;
    put_u16(out + bpb::ROOT_ENTRIES, g.root_entries);
    // One of the two counts is always zero: 2880 sectors go in the 16-bit field, 195300 in the
    // large one.
    const bool large = g.total_sectors > 0xFFFF;
    put_u16(out + bpb::TOTAL_SECTORS, large ? 0 : static_cast<std::uint16_t>(g.total_sectors));
    out[bpb::MEDIA] = g.media;
    put_u16(out + bpb::SECTORS_PER_FAT, g.sectors_per_fat);
    put_u16(out + bpb::SECTORS_PER_TRACK, g.sectors_per_track);
    put_u16(out + bpb::HEADS, g.heads);
    put_u32(out + bpb::HIDDEN_SECTORS, 0);
    put_u32(out + bpb::LARGE_SECTORS, large ? g.total_sectors : 0);
    put_u16(out + bpb::CYLINDERS, g.cylinders);
    out[bpb::DEVICE_TYPE] = g.device_type;
    put_u16(out + bpb::ATTRIBUTES, g.attributes);
}

FloppyGeometry read_bpb(const std::uint8_t* in) {
    FloppyGeometry g;
    g.bytes_per_sector = get_u16(in + bpb::BYTES_PER_SECTOR);
    g.sectors_per_cluster = in[bpb::SECTORS_PER_CLUSTER];
    g.reserved_sectors = get_u16(in + bpb::RESERVED_SECTORS);
    g.fats = in[bpb::FATS];
    g.root_entries = get_u16(in + bpb::ROOT_ENTRIES);
    g.total_sectors = get_u16(in + bpb::TOTAL_SECTORS);
    // Zero in the 16-bit field sends the reader to the large one, mirroring write_bpb.
    if (g.total_sectors == 0) g.total_sectors = get_u32(in + bpb::LARGE_SECTORS);
    g.media = in[bpb::MEDIA];
    g.sectors_per_fat = get_u16(in + bpb::SECTORS_PER_FAT);
    g.sectors_per_track = get_u16(in + bpb::SECTORS_PER_TRACK);
    g.heads = get_u16(in + bpb::HEADS);
    g.cylinders = get_u16(in + bpb::CYLINDERS);
    g.device_type = in[bpb::DEVICE_TYPE];
    g.attributes = get_u16(in + bpb::ATTRIBUTES);
    return g;
}

bool usable_geometry(const FloppyGeometry& g) {
    const unsigned s = g.bytes_per_sector;
    // A power of two shares no bit with its predecessor: 512 & 511 is 0, but 768 & 767 is 512.
    // Zero would pass that test, so the lower bound excludes it.
    return s >= 128 && s <= 32768 && (s & (s - 1)) == 0 && g.sectors_per_track >= 1 &&
           g.sectors_per_track <= 256 && g.heads >= 1 && g.cylinders >= 1;
}

}  // namespace os2fs
