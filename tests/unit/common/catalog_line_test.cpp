/*
 * Pins the byte layout of a catalog line and the way back from it: 16 fixed bytes, a name of
 * varying length, then CR LF. The encode helper turns a line into a buffer of exactly its size,
 * and the tests compare those bytes or hand them to decode_catalog_line, whole, cut short or with
 * another line behind them.
 */
#include "common/catalog_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os2/os2.h"

namespace {

std::vector<std::uint8_t> encode(const catalog_line& line) {
    // catalog_line_size and encode_catalog_line must agree on the length, or the buffer would be
    // too small or end in unwritten zeros.
    std::vector<std::uint8_t> out(catalog_line_size(line));
    EXPECT_EQ(encode_catalog_line(line, out.data(), out.size()), out.size());
    return out;
}

TEST(CatalogLine, SetLineIsEighteenBytes) {
    const FDATE date = make_fdate(1994, 3, 15);
    const FTIME time = make_ftime(13, 45, 30);
    const auto bytes = encode(make_set_line(date, time, 0));
    // 4 + 2 + 2 + 4 + 4 bytes of fields, numbers low byte first, and CR LF behind the empty name
    // make 18.
    const std::vector<std::uint8_t> expected = {
        '0', '0', '0', 0,
        static_cast<std::uint8_t>(date & 0xFF), static_cast<std::uint8_t>(date >> 8),
        static_cast<std::uint8_t>(time & 0xFF), static_cast<std::uint8_t>(time >> 8),
        0, 0, 0, 0, 0, 0, 0, 0, 13, 10};
    EXPECT_EQ(bytes.size(), CATALOG_SET_LINE_SIZE);
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(is_set_line(bytes.data(), bytes.size()));
}

TEST(CatalogLine, EntryLineLayoutForATwentyCharacterName) {
    catalog_line line;
    disk_number_text(7, line.disk_text);
    line.type = 'x';
    line.date = 0x1C6F;
    line.time = 0x6D8F;
    line.size = 0x01020304;
    line.disk_offset = 0xA0B0C0D0;
    line.name = "C:\\WORK\\SUB\\READ.TXT";
    ASSERT_EQ(line.name.size(), 20u);
    const auto bytes = encode(line);
    ASSERT_EQ(bytes.size(), 38u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("007x"));
    // Low byte first: size 0x01020304 is stored as 04 03 02 01, directly behind date and time.
    const std::uint8_t fields[] = {0x6F, 0x1C, 0x8F, 0x6D, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, fields, sizeof fields));
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 36), std::string(line.name));
    EXPECT_EQ(bytes[36], 13);
    EXPECT_EQ(bytes[37], 10);
    EXPECT_FALSE(is_set_line(bytes.data(), bytes.size()));
}

TEST(CatalogLine, DecodeReadsBackWhatWasEncoded) {
    // Fixed fields holding CR and LF bytes must not end the line.
    catalog_line line;
    disk_number_text(123, line.disk_text);
    line.type = 'd';
    line.date = 0x0D0A;
    line.time = 0x0A0D;
    line.size = 0x0D0D0D0D;
    line.disk_offset = 0x0A0A0A0A;
    line.name = "C:\\X";
    auto bytes = encode(line);
    const auto second = encode(make_set_line(1, 2, 32768));
    // The second line behind the first proves that the decoder stops at 16 + 4 + 2 = 22 bytes, and
    // that the reported length is where the next line begins.
    bytes.insert(bytes.end(), second.begin(), second.end());

    catalog_line got;
    std::size_t length = 0;
    ASSERT_EQ(decode_catalog_line(bytes.data(), bytes.size(), &got, &length), catalog_decode::complete);
    EXPECT_EQ(length, 16u + 4u + 2u);
    EXPECT_EQ(std::string(got.disk_text, 3), "123");
    EXPECT_EQ(got.type, 'd');
    EXPECT_EQ(got.date, 0x0D0A);
    EXPECT_EQ(got.time, 0x0A0D);
    EXPECT_EQ(got.size, 0x0D0D0D0Du);
    EXPECT_EQ(got.disk_offset, 0x0A0A0A0Au);
    EXPECT_EQ(got.name, "C:\\X");
    EXPECT_FALSE(is_set_line(got));

    ASSERT_EQ(decode_catalog_line(bytes.data() + length, bytes.size() - length, &got, &length),
              catalog_decode::complete);
    EXPECT_EQ(length, CATALOG_SET_LINE_SIZE);
    // A set line is still recognised with an offset other than zero.
    EXPECT_TRUE(is_set_line(got));
    EXPECT_EQ(got.disk_offset, 32768u);
    EXPECT_TRUE(got.name.empty());
}

TEST(CatalogLine, PartialLinesAreIncomplete) {
    catalog_line line;
    line.type = 'd';
    line.name = "C:\\NAME";
    // 16 + 7 + 2 = 25 bytes, so the lengths 0 to 24 are tried; 24 ends in the CR.
    const auto bytes = encode(line);
    catalog_line got;
    std::size_t length = 0;
    // Every proper prefix, including one ending in the CR, is incomplete.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(decode_catalog_line(bytes.data(), n, &got, &length), catalog_decode::incomplete) << n;
    EXPECT_EQ(decode_catalog_line(bytes.data(), bytes.size(), &got, &length), catalog_decode::complete);
}

TEST(CatalogLine, CarriageReturnInANameCannotEndTheLine) {
    catalog_line line;
    line.type = 'd';
    line.name = std::string_view("A\rB", 3);
    const auto bytes = encode(line);
    catalog_line got;
    std::size_t length = 0;
    ASSERT_EQ(decode_catalog_line(bytes.data(), bytes.size(), &got, &length), catalog_decode::complete);
    // The CR comes back as a question mark, one character for one, so the line keeps its 16 + 3 +
    // 2 = 21 bytes.
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(got.name, "A?B");
}

TEST(CatalogLine, EncodeRefusesASmallBuffer) {
    catalog_line line;
    line.name = "ABC";
    // 21 is exactly 16 + 3 + 2; one byte less gives 0 rather than a cut line.
    std::uint8_t out[21];
    EXPECT_EQ(encode_catalog_line(line, out, 20), 0u);
    EXPECT_EQ(encode_catalog_line(line, out, 21), 21u);
}

TEST(CatalogLine, DiskNumberText) {
    const std::pair<unsigned, const char*> cases[] = {{0, "000"}, {1, "001"}, {42, "042"}, {999, "999"}};
    for (const auto& [n, text] : cases) {
        char out[3];
        disk_number_text(n, out);
        // out has no room for a closing zero, so the string takes its length explicitly.
        EXPECT_EQ(std::string(out, 3), text);
    }
}

}  // namespace
