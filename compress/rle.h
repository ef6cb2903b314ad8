// The byte-run marker shared by the packer and the unpacker: in packed data
// 0x90 is always followed by a count byte.
#pragma once

#include <cstdint>

constexpr std::uint8_t RLE_MARKER = 0x90;
constexpr int MAX_RUN = 256;  // longest run one token describes
