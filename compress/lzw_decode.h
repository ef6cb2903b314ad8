// LZW decompression of a record's content. The dictionary outlives the
// record: a compressed content whose first byte is 9 to 16 continues the
// dictionary of the record decoded before it, at that code width.
#pragma once

#include <cstdint>

#include "common/format.h"

struct lzw_decoder {
    static constexpr std::uint32_t ENTRY_COUNT = 65536;
    // Entry c (256 and up) stands for the string of prefix[c] followed by
    // entry_byte[c]; entries 0 to 255 stand for their own byte.
    std::uint16_t prefix[ENTRY_COUNT];
    std::uint8_t entry_byte[ENTRY_COUNT];
    // The string's length, and where the record that assigned the entry
    // wrote the string in its output: an entry made by the current record
    // is copied from there instead of following its prefix chain.
    std::uint16_t length[ENTRY_COUNT];
    std::uint16_t written_at[ENTRY_COUNT];
    std::uint32_t next_code;
    int width;
    // True while every entry's prefix is a lower code, as after a new
    // dictionary: lengths are then exact. A continuation that restarts the
    // numbering at 256 overwrites entries in place and clears this; the
    // decoder then follows prefix chains, bounded by the room left.
    bool chains_ordered;
    std::uint8_t stack[MAX_PAYLOAD];
};

// Sets up the single-byte entries and an empty dictionary.
void reset_lzw_decoder(lzw_decoder& decoder);

// Writes the head part and the decompressed content of element `in` into
// element `out` and sets out's payload_length. Fails (false) on an empty
// content, a first byte other than 0 or 9 to 16, no complete code, a code
// the dictionary does not hold yet, a head part that does not fit, and
// output beyond MAX_PAYLOAD payload bytes.
bool decompress_record(lzw_decoder& decoder, const std::uint8_t* in, std::uint8_t* out);
