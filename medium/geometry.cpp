/*
 * Turns a drive's parameter block into a drive_geometry and converts between stream positions,
 * logical tracks and track layouts. The other functions work from the geometry that
 * geometry_of_bpb fills, and keep no state. For formatting, build_track_layout goes first, because
 * put_format_entries reads head and cylinder back from the layout before it overwrites the table.
 */
#include "medium/geometry.h"

#include <algorithm>

#include "common/disk_ioctl.h"
#include "os2/byte_fields.h"

namespace medium {

namespace {

// Byte offset of the 32-bit sector count, read only when the 16-bit count is 0.
constexpr std::uint32_t BPB_LARGE_SECTORS = 21;

}  // namespace

drive_geometry geometry_of_bpb(const BYTE* bpb) {
    drive_geometry g;
    g.bytes_per_sector = get_u16(bpb + BPB_BYTES_PER_SECTOR);
    g.sectors_per_track = get_u16(bpb + BPB_SECTORS_PER_TRACK);
    g.heads = get_u16(bpb + BPB_HEADS);
    g.cylinders = get_u16(bpb + BPB_CYLINDERS);
    g.total_sectors = get_u16(bpb + BPB_TOTAL_SECTORS);
    // Media of more than 65535 sectors give their count in the large field.
    if (g.total_sectors == 0) g.total_sectors = get_u32(bpb + BPB_LARGE_SECTORS);
    // Widened before multiplying: 16-bit factors are promoted to int, which 65535 x 65535 would
    // overflow.
    g.total_tracks = static_cast<std::uint32_t>(g.heads) * g.cylinders;
    return g;
}

std::uint32_t track_size(const drive_geometry& g) {
    return static_cast<std::uint32_t>(g.bytes_per_sector) * g.sectors_per_track;
}

bool fits_read_layout(const drive_geometry& g) { return g.sectors_per_track <= MAX_LAYOUT_SECTORS; }

// No heads is refused as well, since placing track t divides by H.
bool fits_format_layout(const drive_geometry& g) {
    return g.sectors_per_track <= MAX_FORMAT_SECTORS && g.heads != 0;
}

int sector_size_code(std::uint16_t bytes_per_sector) {
    switch (bytes_per_sector) {
        case 128: return 0;
        case 256: return 1;
        case 512: return 2;
        case 1024: return 3;
        default: return -1;
    }
}

std::int32_t raw_capacity(const drive_geometry& g) {
    // Without this test, 0 - 1 would wrap to a huge count. With 2880 sectors of 512 bytes the
    // result is 2879 x 512 = 1474048.
    if (g.total_sectors == 0) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(g.total_sectors - 1) * g.bytes_per_sector;
    return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(bytes);
}

std::uint32_t logical_track_bytes(const drive_geometry& g, std::uint32_t n) {
    const std::uint32_t track = track_size(g);
    return n == g.total_tracks ? track - g.bytes_per_sector : track;
}

std::uint32_t track_of_position(const drive_geometry& g, std::uint32_t at) {
    const std::uint32_t track = track_size(g);
    // With tracks of 9216 bytes, positions 0 to 9215 give track 1 and 9216 gives track 2. A zero
    // track size gives 1 instead of a division by zero.
    return track == 0 ? 1 : at / track + 1;
}

void build_track_layout(const drive_geometry& g, std::uint32_t n, std::uint8_t* layout) {
    whole_track_layout(layout, logical_track_place(n, g.heads, g.total_tracks), g.sectors_per_track,
                       g.bytes_per_sector);
    // When the geometry has no tracks, T is 0 too; the second test then keeps track 0 whole.
    if (n == g.total_tracks && n != 0) {
        // Track T is track 0 behind its header sector: the table's second entry on.
        put_u16(layout + 5, 1);
        // Starting one entry later, the count must drop too, or the transfer would run past sector
        // N: 18 becomes 17.
        put_u16(layout + 7, static_cast<std::uint16_t>(get_u16(layout + 7) - 1));
    }
}

// size_code has to be 0 to 3; a -1 from sector_size_code would be stored as 255.
void put_format_entries(const drive_geometry& g, std::uint8_t* layout, int size_code) {
    const std::uint16_t head = get_u16(layout + 1);
    const std::uint16_t cylinder = get_u16(layout + 3);
    const int sectors = std::min<int>(g.sectors_per_track, MAX_LAYOUT_SECTORS);
    for (int i = 0; i < sectors; ++i) {
        std::uint8_t* entry = layout + LAYOUT_TABLE + 4 * i;
        entry[0] = static_cast<std::uint8_t>(cylinder);
        entry[1] = static_cast<std::uint8_t>(head);
        entry[2] = static_cast<std::uint8_t>(i + 1);
        entry[3] = static_cast<std::uint8_t>(size_code);
    }
}

}  // namespace medium
