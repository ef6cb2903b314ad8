/*
 * Compares the three ways of adding bytes to a CRC, crc_add, crc_add_bytewise and crc_add_sliced,
 * with known values and with crc_by_bits, which works without a table. The known table entries
 * anchor that reference in turn, and fixed random seeds make the larger comparisons repeatable.
 */
#include "common/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Bit-by-bit definition of CRC-16/ARC, independent of any table.
std::uint16_t crc_by_bits(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    unsigned reg = crc;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        // Shifts right with the low bit going out first, so 0xA001 is the polynomial 0x8005 with
        // its bits reversed. For the byte 0x80 from zero, seven shifts leave 1 and the eighth
        // gives 0xA001.
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ 0xA001u : reg >> 1;
    }
    return static_cast<std::uint16_t>(reg);
}

struct check_value {
    const char* text;
    std::uint16_t crc;
};

TEST(Crc, CheckValuesFromZero) {
    const check_value cases[] = {{"123456789", 0xBB3D}, {"abc", 0x9738}, {"", 0x0000}};
    for (const auto& c : cases) {
        const auto n = static_cast<std::int32_t>(std::strlen(c.text));
        EXPECT_EQ(crc_add(0, c.text, n), c.crc) << c.text;
        EXPECT_EQ(crc_add_bytewise(0, c.text, n), c.crc) << c.text;
        EXPECT_EQ(crc_add_sliced(0, c.text, n), c.crc) << c.text;
    }
}

TEST(Crc, TableStartsWithTheKnownEntriesAndFollowsTheBitRule) {
    const std::uint16_t head[] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(CRC_TABLE[k], head[k]) << k;
    // Entry k is the CRC of the single byte k starting from zero.
    for (unsigned k = 0; k < 256; ++k) {
        const auto byte = static_cast<std::uint8_t>(k);
        EXPECT_EQ(CRC_TABLE[k], crc_by_bits(0, &byte, 1)) << k;
    }
}

TEST(Crc, NothingAddedLeavesTheValue) {
    const char bytes[] = "xyz";
    for (std::uint16_t start : {0x0000, 0x1234, 0xFFFF}) {
        EXPECT_EQ(crc_add(start, bytes, 0), start);
        // The length is signed, and a negative one counts as nothing to add.
        EXPECT_EQ(crc_add(start, bytes, -5), start);
        EXPECT_EQ(crc_add_sliced(start, bytes, -1), start);
    }
}

TEST(Crc, PiecesGiveTheSameValueAsTheWhole) {
    const char* text = "123456789";
    // No final step is applied to the value, so the result of one piece serves as the start of the
    // next.
    EXPECT_EQ(crc_add(crc_add(0, text, 4), text + 4, 5), 0xBB3D);

    std::vector<std::uint8_t> data(5000);
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const auto whole = crc_add(0, data.data(), static_cast<std::int32_t>(data.size()));
    // The cuts include the places at and beside 8 and 16, and 4999 leaves a single byte for the
    // second call.
    for (std::size_t cut : {1u, 7u, 8u, 15u, 16u, 17u, 1000u, 4999u}) {
        const auto first = crc_add(0, data.data(), static_cast<std::int32_t>(cut));
        EXPECT_EQ(crc_add(first, data.data() + cut, static_cast<std::int32_t>(data.size() - cut)), whole)
            << cut;
    }
}

// The sliced loop must agree with the byte table for every length around
// its eight-byte step and threshold, at every alignment, from any start value.
TEST(Crc, SlicedEqualsBytewiseOnRandomData) {
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> data(40000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::vector<std::int32_t> lengths;
    for (std::int32_t n = 0; n <= 70; ++n) lengths.push_back(n);
    // The longest run, 39990 bytes at offset 7, ends at 39997 and stays inside the 40000 bytes.
    for (std::int32_t n : {127, 128, 129, 511, 512, 513, 8186, 8192, 32762, 32768, 39990}) lengths.push_back(n);
    for (std::int32_t n : lengths) {
        for (std::size_t offset : {0u, 1u, 3u, 7u}) {
            const auto start = static_cast<std::uint16_t>(rng());
            const auto* p = data.data() + offset;
            const auto expected = crc_by_bits(start, p, static_cast<std::size_t>(n));
            ASSERT_EQ(crc_add_bytewise(start, p, n), expected) << n << "@" << offset;
            ASSERT_EQ(crc_add_sliced(start, p, n), expected) << n << "@" << offset;
            ASSERT_EQ(crc_add(start, p, n), expected) << n << "@" << offset;
        }
    }
}

}  // namespace
