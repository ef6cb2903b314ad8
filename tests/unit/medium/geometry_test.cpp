// Raw disks: sector size codes, capacity, logical tracks and their layouts,
// format entries, block positions and the geometry from a parameter block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/disk_ioctl.h"
#include "medium/geometry.h"
#include "common/format.h"
#include "os2/byte_fields.h"

namespace {

using namespace medium;

drive_geometry floppy(std::uint16_t s, std::uint16_t n, std::uint16_t h, std::uint16_t k) {
    drive_geometry g;
    g.bytes_per_sector = s;
    g.sectors_per_track = n;
    g.heads = h;
    g.cylinders = k;
    g.total_sectors = static_cast<std::uint32_t>(n) * h * k;
    g.total_tracks = static_cast<std::uint32_t>(h) * k;
    return g;
}

TEST(RawLayout, SectorSizeCodes) {
    struct {
        std::uint16_t size;
        int code;
    } cases[] = {{128, 0}, {256, 1}, {512, 2}, {1024, 3}, {2048, -1}, {0, -1}, {500, -1}};
    for (const auto& c : cases) EXPECT_EQ(sector_size_code(c.size), c.code) << c.size;
}

TEST(RawLayout, CapacityAndTrackSizes) {
    const drive_geometry f144 = floppy(512, 18, 2, 80);
    EXPECT_EQ(f144.total_tracks, 160u);
    EXPECT_EQ(raw_capacity(f144), 1474048);
    EXPECT_EQ(logical_track_bytes(f144, 1), 9216u);
    EXPECT_EQ(logical_track_bytes(f144, 159), 9216u);
    EXPECT_EQ(logical_track_bytes(f144, 160), 8704u);
    // 159 full blocks and one short one fill the disk exactly.
    EXPECT_EQ(159 * 9216 + 8704, raw_capacity(f144));

    const drive_geometry f720 = floppy(512, 9, 2, 80);
    EXPECT_EQ(raw_capacity(f720), 1439 * 512);
    EXPECT_EQ(logical_track_bytes(f720, 160), 8u * 512);

    drive_geometry huge = floppy(512, 63, 255, 65535);
    huge.total_sectors = 0xFFFFFFFFu;
    EXPECT_EQ(raw_capacity(huge), 0x7FFFFFFF);  // clamped, never wrapped
    EXPECT_EQ(raw_capacity(drive_geometry{}), 0);
}

struct layout_case {
    std::uint32_t track;
    std::uint16_t head, cylinder, first, count;
};

TEST(RawLayout, LogicalTracksMapToCylinderHeadAndSectors) {
    const drive_geometry g = floppy(512, 18, 2, 80);
    const layout_case cases[] = {
        {0, 0, 0, 0, 18},    // header track, whole
        {1, 1, 0, 0, 18},    // cylinder 0, head 1
        {2, 0, 1, 0, 18},
        {3, 1, 1, 0, 18},
        {159, 1, 79, 0, 18},
        {160, 0, 0, 1, 17},  // the rest of track 0: sectors 2 .. 18
    };
    std::uint8_t layout[TRACK_LAYOUT_SIZE];
    for (const auto& c : cases) {
        build_track_layout(g, c.track, layout);
        EXPECT_EQ(layout[0], 1) << c.track;
        EXPECT_EQ(get_u16(layout + 1), c.head) << c.track;
        EXPECT_EQ(get_u16(layout + 3), c.cylinder) << c.track;
        EXPECT_EQ(get_u16(layout + 5), c.first) << c.track;
        EXPECT_EQ(get_u16(layout + 7), c.count) << c.track;
        for (int i = 0; i < 18; ++i) {
            EXPECT_EQ(get_u16(layout + 9 + 4 * i), i + 1);
            EXPECT_EQ(get_u16(layout + 11 + 4 * i), 512);
        }
        EXPECT_EQ(get_u16(layout + 9 + 4 * 18), 0);  // nothing past the track's sectors
    }
}

TEST(RawLayout, FormatEntriesNameCylinderHeadSectorAndSizeCode) {
    const drive_geometry g = floppy(1024, 8, 2, 77);
    std::uint8_t layout[TRACK_LAYOUT_SIZE];
    build_track_layout(g, 5, layout);  // cylinder 2, head 1
    put_format_entries(g, layout, sector_size_code(g.bytes_per_sector));
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* e = layout + 9 + 4 * i;
        EXPECT_EQ(e[0], 2);
        EXPECT_EQ(e[1], 1);
        EXPECT_EQ(e[2], i + 1);
        EXPECT_EQ(e[3], 3);
    }
    EXPECT_EQ(get_u16(layout + 7), 8);
}

TEST(RawLayout, BlockPositionsFillTracksFromTrackOne) {
    const drive_geometry g = floppy(512, 18, 2, 80);
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1}, {9215, 1}, {9216, 2}, {158 * 9216, 159}, {159 * 9216, 160},  // 160: the short last track
    };
    for (const auto& [at, track] : cases) EXPECT_EQ(track_of_position(g, at), track) << at;
}

TEST(RawLayout, GeometryFromTheParameterBlock) {
    BYTE bpb[BPB_SIZE] = {};
    put_u16(bpb + BPB_BYTES_PER_SECTOR, 512);
    put_u16(bpb + BPB_SECTORS_PER_TRACK, 18);
    put_u16(bpb + BPB_HEADS, 2);
    put_u16(bpb + BPB_CYLINDERS, 80);
    put_u16(bpb + BPB_TOTAL_SECTORS, 2880);
    drive_geometry g = geometry_of_bpb(bpb);
    EXPECT_EQ(g.total_tracks, 160u);
    EXPECT_EQ(g.total_sectors, 2880u);
    EXPECT_EQ(track_size(g), 9216u);
    // A medium of more than 65535 sectors gives the count in the large field.
    put_u16(bpb + BPB_TOTAL_SECTORS, 0);
    put_u32(bpb + 21, 100000);
    g = geometry_of_bpb(bpb);
    EXPECT_EQ(g.total_sectors, 100000u);
}

}  // namespace

// At exactly 256 sectors the reader and the writer part: the table holds
// 256 read entries, but a format entry's sector number is one byte, so
// sector 256 would be formatted as sector 0.
TEST(RawLayout, TrackTableRuleAtTheEdge) {
    struct {
        std::uint16_t sectors, heads;
        bool readable, writable;
    } cases[] = {{18, 2, true, true},    {255, 2, true, true},    {256, 2, true, false},
                 {257, 2, false, false}, {18, 0, true, false}};
    for (const auto& c : cases) {
        const drive_geometry g = floppy(128, c.sectors, c.heads, 80);
        EXPECT_EQ(fits_read_layout(g), c.readable) << c.sectors << " sectors, " << c.heads << " heads";
        EXPECT_EQ(fits_format_layout(g), c.writable) << c.sectors << " sectors, " << c.heads << " heads";
    }
    // Why 256 cannot be formatted: its format entry would wrap to sector 0.
    std::vector<std::uint8_t> layout(TRACK_LAYOUT_SIZE);
    const drive_geometry g256 = floppy(128, 256, 2, 80);
    build_track_layout(g256, 1, layout.data());
    put_format_entries(g256, layout.data(), 0);
    EXPECT_EQ(layout[LAYOUT_TABLE + 4 * 254 + 2], 255);
    EXPECT_EQ(layout[LAYOUT_TABLE + 4 * 255 + 2], 0);
}
