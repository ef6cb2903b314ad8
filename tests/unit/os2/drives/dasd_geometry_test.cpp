// Floppy geometries by size and the 36-byte parameter block, byte by byte.
#include "os2/drives/floppy_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace os2fs;

namespace {

// One expected result of standard_floppy: bytes is the input, the other members are the geometry
// it must yield.
struct SizeRow {
    std::uint64_t bytes;
    unsigned spt, heads, cylinders, total;
    std::uint8_t media;
};

TEST(DasdGeometry, StandardFloppySizes) {
    // In each row total is spt * heads * cylinders, and total * 512 is bytes: 9 * 2 * 80 = 1440
    // sectors, 1440 * 512 = 737280. The media byte does not identify a size by itself, since 0xF9
    // and 0xF0 each stand in two rows.
    const SizeRow rows[] = {
        {163840, 8, 1, 40, 320, 0xFE},    {184320, 9, 1, 40, 360, 0xFC},   {327680, 8, 2, 40, 640, 0xFF},
        {368640, 9, 2, 40, 720, 0xFD},    {737280, 9, 2, 80, 1440, 0xF9},  {1228800, 15, 2, 80, 2400, 0xF9},
        {1474560, 18, 2, 80, 2880, 0xF0}, {2949120, 36, 2, 80, 5760, 0xF0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        auto g = standard_floppy(r.bytes);
        // Must stop the test here: g is dereferenced below, which is undefined for an empty
        // optional.
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(g->bytes_per_sector, 512);
        EXPECT_EQ(g->sectors_per_track, r.spt);
        EXPECT_EQ(g->heads, r.heads);
        EXPECT_EQ(g->cylinders, r.cylinders);
        EXPECT_EQ(g->total_sectors, r.total);
        EXPECT_EQ(g->media, r.media);
        EXPECT_EQ(g->bytes(), r.bytes);
    }
}

TEST(DasdGeometry, OtherSizesAreNoStandardFloppy) {
    // The match has to be exact. 1474048 is one sector less than a 1.44 MB floppy and 1474561 one
    // byte more, and neither is rounded to it.
    for (std::uint64_t bytes : {0ull, 512ull, 1474048ull, 1474561ull, 1474560ull * 3, 1048576ull})
        EXPECT_FALSE(standard_floppy(bytes).has_value()) << bytes;
}

TEST(DasdGeometry, ParameterBlockOfA144Drive) {
    std::array<std::uint8_t, bpb::SIZE> b;
    // A filler that is not zero makes a byte that write_bpb leaves unwritten show up in the
    // comparison, even in the fields expected to be 0.
    b.fill(0xCC);
    write_bpb(floppy_1440(), b.data());
    // Words are stored low byte first: 0x40, 0x0B is 0x0B40 = 2880. The array type fixes the block
    // at bpb::SIZE bytes.
    const std::array<std::uint8_t, bpb::SIZE> want = {
        0x00, 0x02,              // bytes per sector 512
        0x01,                    // sectors per cluster
        0x01, 0x00,              // reserved sectors
        0x02,                    // FATs
        0xE0, 0x00,              // root entries 224
        0x40, 0x0B,              // total sectors 2880
        0xF0,                    // media byte
        0x09, 0x00,              // sectors per FAT
        0x12, 0x00,              // sectors per track 18
        0x02, 0x00,              // heads
        0, 0, 0, 0,              // hidden sectors
        0, 0, 0, 0,              // large sectors
        0, 0, 0, 0, 0, 0,        // reserved
        0x50, 0x00,              // cylinders 80
        0x07,                    // device type
        0x00, 0x00,              // attributes: removable
    };
    EXPECT_EQ(b, want);
}

TEST(DasdGeometry, ParameterBlockRoundTripAndLargeSectors) {
    // 100 MB is about 204800 sectors, far more than a 16-bit total can hold. The argument true
    // asks for a fixed device, which the last two checks look for after the round trip.
    const FloppyGeometry big = block_device_geometry(100ull * 1024 * 1024, true);
    // Without this the test could pass on a small geometry that never needs the large sector
    // count.
    ASSERT_GT(big.total_sectors, 0xFFFFu);
    std::uint8_t b[bpb::SIZE];
    write_bpb(big, b);
    // A total that does not fit in 16 bits leaves the short field 0, so read_bpb has to recover it
    // from the 32-bit field.
    EXPECT_EQ(b[bpb::TOTAL_SECTORS], 0);
    EXPECT_EQ(b[bpb::TOTAL_SECTORS + 1], 0);
    const FloppyGeometry back = read_bpb(b);
    EXPECT_EQ(back.total_sectors, big.total_sectors);
    EXPECT_EQ(back.sectors_per_track, big.sectors_per_track);
    EXPECT_EQ(back.heads, big.heads);
    EXPECT_EQ(back.cylinders, big.cylinders);
    EXPECT_EQ(back.device_type, DEVICE_FIXED);
    EXPECT_EQ(back.attributes, ATTR_NOT_REMOVABLE);
}

TEST(DasdGeometry, BlockDevices) {
    // A device of a floppy's size is that floppy.
    const FloppyGeometry floppy = block_device_geometry(1474560, false);
    EXPECT_EQ(floppy.sectors_per_track, 18);
    EXPECT_EQ(floppy.cylinders, 80);
    EXPECT_EQ(floppy.attributes, 0);
    // Any other: 63 sectors of 512 bytes a track, 2 heads, whole cylinders only.
    const FloppyGeometry other = block_device_geometry(10 * 1024 * 1024 + 1000, false);
    EXPECT_EQ(other.bytes_per_sector, 512);
    EXPECT_EQ(other.sectors_per_track, 63);
    EXPECT_EQ(other.heads, 2);
    EXPECT_EQ(other.cylinders, 162);  // 10 MB / 64512 bytes a cylinder
    EXPECT_EQ(other.total_sectors, 162u * 2 * 63);
    // 63 * 512 = 32256, so a whole track fits in 32 KB; a 65th sector would not.
    EXPECT_LE(other.track_bytes(), 32768u);
    // 2^40 bytes would be about 17 million cylinders of 64512 bytes. The count is clamped to the
    // largest 16-bit value instead of wrapping.
    EXPECT_EQ(block_device_geometry(1ull << 40, false).cylinders, 65535);
}

TEST(DasdGeometry, UsableGeometry) {
    // The unspoiled geometry has to pass first, otherwise the refusals below would prove nothing
    // about the field each row changes.
    FloppyGeometry g = floppy_1440();
    EXPECT_TRUE(usable_geometry(g));
    struct Bad {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(FloppyGeometry&);
    };
    // Each row breaks one field. 1000 is in a plausible range but no power of two, 64 is a power
    // of two but too small, and 257 is one more than the 256 entries of a track table.
    const Bad bad[] = {
        {"sector size 0", [](FloppyGeometry& x) { x.bytes_per_sector = 0; }},
        {"sector size 1000", [](FloppyGeometry& x) { x.bytes_per_sector = 1000; }},
        {"sector size 64", [](FloppyGeometry& x) { x.bytes_per_sector = 64; }},
        {"no sectors", [](FloppyGeometry& x) { x.sectors_per_track = 0; }},
        {"257 sectors", [](FloppyGeometry& x) { x.sectors_per_track = 257; }},
        {"no heads", [](FloppyGeometry& x) { x.heads = 0; }},
        {"no cylinders", [](FloppyGeometry& x) { x.cylinders = 0; }},
    };
    for (const auto& b : bad) {
        // A fresh copy for each row keeps one row's damage out of the next.
        FloppyGeometry x = g;
        b.spoil(x);
        EXPECT_FALSE(usable_geometry(x)) << b.what;
    }
}

}  // namespace
