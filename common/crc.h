// The 16-bit checksum of the suite (CRC-16/ARC: reflected polynomial 0xA001,
// initial value 0, no final exclusive-or). Every block CRC, record CRC and
// running entry CRC is computed with crc_add, starting from 0.
#pragma once

#include <array>
#include <cstdint>

// Entry k is the register after feeding byte k into a register of 0.
extern const std::array<std::uint16_t, 256> CRC_TABLE;

// The CRC after adding count bytes to the running value crc. A count of 0 or
// less returns crc unchanged. Stateless: any thread may call it at any time.
std::uint16_t crc_add(std::uint16_t crc, const void* bytes, std::int32_t count);

// The two ways crc_add works, exported so that tests and benchmarks can hold
// them side by side; both give exactly crc_add's result.
// One table look-up per byte.
std::uint16_t crc_add_bytewise(std::uint16_t crc, const void* bytes, std::int32_t count);
// Sixteen bytes per step through sixteen derived tables (slicing-by-16),
// then eight, then one at a time.
std::uint16_t crc_add_sliced(std::uint16_t crc, const void* bytes, std::int32_t count);
