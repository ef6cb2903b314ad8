// The volume header of a raw disk: its bytes, parsed back, and the tests of
// its name.
#include "medium/backend_parts.h"
#include "medium/volume_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace medium;

// The sector starts as 0xEE and is compared over all 512 bytes, so a builder that left a gap or
// the tail unwritten would fail here. The bytes after the header must come out as zero.
TEST(RawLayout, VolumeHeaderBytes) {
    std::vector<std::uint8_t> sector(512, 0xEE);
    volume_header header;
    header.stamp.date = 0x5A21;
    header.stamp.time = 0x6B3C;
    set_volume_name(header, "ZARNPACK.007");
    header.stream_bytes = 1474048;
    header.block_size = 9216;
    build_volume_header(sector.data(), 512, header);
    std::vector<std::uint8_t> expected(512, 0);
    // Numbers are stored low byte first: 1474048 is 0x167E00 and stands as 00 7E 16 00 at offset
    // 20, and 9216 is 0x2400, 00 24 at offset 24. The name begins at offset 6, its closing zero is
    // at 18, and byte 19 is zero as well.
    const std::uint8_t head[26] = {0xA7, 0x00, 0x21, 0x5A, 0x3C, 0x6B, 'Z', 'A', 'R', 'N', 'P', 'A', 'C',
                                   'K',  '.',  '0',  '0',  '7',  0,    0,    0x00, 0x7E, 0x16, 0x00,
                                   0x00, 0x24};
    std::memcpy(expected.data(), head, sizeof head);
    EXPECT_EQ(sector, expected);
    EXPECT_EQ(volume::stream_bytes(sector.data()), 1474048u);
    EXPECT_EQ(volume::block_size(sector.data()), 9216);
    EXPECT_STREQ(volume::name(sector.data()), "ZARNPACK.007");
}

// Copied whole, these 17 letters would cover offsets 6 to 22 and reach the count at 20. The name
// has to be cut to 12 characters so that offset 18 keeps its zero.
TEST(RawLayout, VolumeHeaderNameNeverRunsIntoTheByteCount) {
    std::vector<std::uint8_t> sector(128, 0);
    volume_header header;
    set_volume_name(header, "ABCDEFGHIJKLMNOPQ");
    header.stream_bytes = 42;
    build_volume_header(sector.data(), 128, header);
    EXPECT_EQ(sector[6 + 12], 0);
    EXPECT_EQ(volume::stream_bytes(sector.data()), 42u);
}

TEST(VolumeHeader, ParsedAsBuilt) {
    volume_header header;
    header.stamp.date = 0x1234;
    header.stamp.time = 0x5678;
    set_volume_name(header, "ZARNPACK.123");
    // Four different bytes, so that a swapped or shifted byte order cannot pass unseen.
    header.stream_bytes = 0x01020304;
    header.block_size = 4608;
    std::vector<std::uint8_t> sector(512, 0xEE);
    build_volume_header(sector.data(), 512, header);
    const volume_header back = parse_volume_header(sector.data());
    EXPECT_EQ(back.marker, VOLUME_MARKER);
    EXPECT_EQ(back.stamp.date, 0x1234);
    EXPECT_EQ(back.stamp.time, 0x5678);
    EXPECT_STREQ(back.name, "ZARNPACK.123");
    EXPECT_EQ(back.stream_bytes, 0x01020304u);
    EXPECT_EQ(back.block_size, 4608);
}

// The two tests of a name are independent. The base must be followed by a dot, while the number is
// judged by its three digits and the zero after them, whatever stands before.
TEST(VolumeHeader, NameOfBaseAndDiskNumber) {
    struct {
        const char* field;  // the 13 bytes of the name field
        bool base, disk;
    } cases[] = {
        {"ZARNPACK.001", true, true},
        {"ZARNPACK.1X3", true, false},
        {"ZARNPACK.0012", true, false},  // no zero after the digits
        {"zarnpack.001", false, true},   // the base is compared exactly
        {"ZARNPACKX001", false, true},
        {"OTHERSET.001", false, true},
    };
    for (const auto& c : cases) {
        std::uint8_t sector[128] = {};
        // At most 13 bytes are copied. A 12-character name keeps the zero from the cleared sector,
        // but "ZARNPACK.0012" fills the field and leaves no end mark.
        std::memcpy(sector + volume::NAME_OFFSET, c.field, std::min<std::size_t>(std::strlen(c.field), 13));
        const volume_header header = parse_volume_header(sector);
        EXPECT_EQ(names_base(header, "ZARNPACK"), c.base) << c.field;
        EXPECT_EQ(names_disk(header), c.disk) << c.field;
    }
}

}  // namespace

// The one recogniser's reading of a volume header, as the backup program
// (any name in the /A search) and the readers (the base name) take it.
TEST(VolumeHeader, WhatAHeaderSaysTheDiskHolds) {
    using medium::disk_content;
    // With the current marker a bad number or a foreign base makes the content none, while an old
    // marker is still recognised without a number. An unknown marker gives no content, yet the
    // name still counts as numbered.
    struct {
        std::uint16_t marker;
        const char* name;
        const char* base;  // nullptr: any name
        disk_content content;
        bool numbered;
    } cases[] = {
        {VOLUME_MARKER, "ZARNPACK.001", "ZARNPACK", disk_content::backup, true},
        {VOLUME_MARKER, "ZARNPACK.0A1", "ZARNPACK", disk_content::none, false},
        {VOLUME_MARKER, "OTHER___.002", "ZARNPACK", disk_content::none, false},
        {VOLUME_MARKER, "OTHER___.002", nullptr, disk_content::backup, true},
        {OLD_VOLUME_MARKER, "ZARNPACK.003", "ZARNPACK", disk_content::old_version, true},
        {OLD_VOLUME_MARKER, "ZARNPACK.", "ZARNPACK", disk_content::old_version, false},
        {0, "ZARNPACK.001", "ZARNPACK", disk_content::none, true},
    };
    for (const auto& c : cases) {
        medium::volume_header header;
        header.marker = c.marker;
        header.stamp = {.date = 0x5A21, .time = 0x6B3C};
        header.stream_bytes = 123456;
        header.block_size = 9216;
        medium::set_volume_name(header, c.name);
        medium::disk_found found;
        medium::take_volume_header(header, c.base, found);
        EXPECT_EQ(found.content, c.content) << c.name << " marker " << c.marker;
        EXPECT_EQ(found.numbered, c.numbered) << c.name;
        // Digits, stamp and sizes are compared for backups alone. The names have eight characters
        // and a dot before the number, so c.name + 9 points at "001" in the first case.
        if (found.content != disk_content::backup) continue;
        EXPECT_STREQ(found.digits, c.name + 9);
        EXPECT_EQ(found.stamp, header.stamp);
        EXPECT_EQ(found.stream_bytes, 123456u);
        EXPECT_EQ(found.recorded_block_size, 9216u);
    }
}
