// Constants of the LZW code stream shared by the coder and the decoder.
#pragma once

#include <cstdint>

constexpr int LZW_FIRST_WIDTH = 9;
constexpr int LZW_MAX_WIDTH = 16;
constexpr std::uint32_t LZW_FIRST_FREE_CODE = 256;  // codes 0..255 are the single bytes
constexpr std::uint32_t LZW_CODE_LIMIT = 65536;     // codes are assigned while below this
constexpr std::uint8_t LZW_NEW_DICTIONARY = 0;      // first byte of a compressed content

// The largest code of a width before the next one is needed. At 16 bits the
// width stops growing: the value lies above every code.
constexpr std::uint32_t lzw_max_code(int width) {
    return width >= LZW_MAX_WIDTH ? LZW_CODE_LIMIT : (std::uint32_t{1} << width) - 1;
}
