#include "common/crc.h"

#include <array>

namespace {

using crc_tables = std::array<std::array<std::uint16_t, 256>, 16>;

// tables[0] is the classic byte table; tables[k][i] is the register after
// byte i followed by k zero bytes, so that sixteen bytes can be folded in at
// once (8 KB of tables, well inside the first-level cache).
constexpr crc_tables build_tables() {
    crc_tables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ 0xA001u : reg >> 1;
        tables[0][i] = static_cast<std::uint16_t>(reg);
    }
    for (int k = 1; k < 16; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t prev = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ tables[0][prev & 0xFFu]);
        }
    }
    return tables;
}

constexpr crc_tables TABLES = build_tables();

static_assert(TABLES[0][1] == 0xC0C1 && TABLES[0][7] == 0xC241, "CRC-16/ARC table");

// Below this many bytes the set-up of the sliced loop does not pay.
constexpr std::int32_t SLICED_THRESHOLD = 16;

}  // namespace

// Constant-initialised from the constexpr tables, so it is ready before any
// other static initialiser could use it.
const std::array<std::uint16_t, 256> CRC_TABLE = TABLES[0];

std::uint16_t crc_add_bytewise(std::uint16_t crc, const void* bytes, std::int32_t count) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    unsigned reg = crc;
    for (std::int32_t i = 0; i < count; ++i) reg = (reg >> 8) ^ TABLES[0][(reg ^ p[i]) & 0xFFu];
    return static_cast<std::uint16_t>(reg);
}

std::uint16_t crc_add_sliced(std::uint16_t crc, const void* bytes, std::int32_t count) {
    if (count <= 0) return crc;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    unsigned reg = crc;
    std::int32_t left = count;
    // Only the first two lookups depend on the register: sixteen bytes per
    // step halve that chain per byte against eight.
    while (left >= 16) {
        reg = TABLES[15][(reg ^ p[0]) & 0xFFu] ^ TABLES[14][((reg >> 8) ^ p[1]) & 0xFFu] ^
              TABLES[13][p[2]] ^ TABLES[12][p[3]] ^ TABLES[11][p[4]] ^ TABLES[10][p[5]] ^
              TABLES[9][p[6]] ^ TABLES[8][p[7]] ^ TABLES[7][p[8]] ^ TABLES[6][p[9]] ^
              TABLES[5][p[10]] ^ TABLES[4][p[11]] ^ TABLES[3][p[12]] ^ TABLES[2][p[13]] ^
              TABLES[1][p[14]] ^ TABLES[0][p[15]];
        p += 16;
        left -= 16;
    }
    if (left >= 8) {
        reg = TABLES[7][(reg ^ p[0]) & 0xFFu] ^ TABLES[6][((reg >> 8) ^ p[1]) & 0xFFu] ^
              TABLES[5][p[2]] ^ TABLES[4][p[3]] ^ TABLES[3][p[4]] ^ TABLES[2][p[5]] ^
              TABLES[1][p[6]] ^ TABLES[0][p[7]];
        p += 8;
        left -= 8;
    }
    return crc_add_bytewise(static_cast<std::uint16_t>(reg), p, left);
}

std::uint16_t crc_add(std::uint16_t crc, const void* bytes, std::int32_t count) {
    if (count <= 0) return crc;
    if (count >= SLICED_THRESHOLD) return crc_add_sliced(crc, bytes, count);
    return crc_add_bytewise(crc, bytes, count);
}
