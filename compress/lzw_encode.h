// LZW compression of a record's content (everything after the head part).
#pragma once

#include <cstdint>
#include <memory>

#include "common/format.h"

// The coder's dictionary for one record. Strings of two bytes (a byte
// prefix) are found by direct index in `first`; longer ones in a small
// open-addressing hash table. A record holds at most 8186 content bytes and
// so assigns at most 8185 codes: the hash table stays at most half full.
// `first` and `slots` are all zero between records: a record clears only
// the entries it set, found through `string_of`. Owned by the compress thread and
// allocated once.
struct compress_state {
    static constexpr std::uint32_t SLOT_BITS = 14;
    static constexpr std::uint32_t SLOT_COUNT = std::uint32_t{1} << SLOT_BITS;
    // Codes of one record: 256 up to 256 + 8185 assigned ones.
    static constexpr std::uint32_t CODE_BOUND = 256 + MAX_PAYLOAD;
    // (byte << 8 | byte) -> code; 0: not assigned. One entry past the end
    // takes the clearing writes of longer strings without a branch.
    std::uint16_t first[0x10000 + 1];
    std::uint16_t slots[SLOT_COUNT];       // 0: free; otherwise a code (256 and up)
    std::uint32_t string_of[CODE_BOUND];   // code -> prefix << 8 | byte
};

std::unique_ptr<compress_state> create_compress_state();

// Writes the head part and the compressed content of element `in` into
// element `out` (first content byte 0: a new dictionary) and sets out's
// payload_length. Returns true when compression pays: the whole payload
// stays within 90 percent of the input's, checked after every code.
// `in` is not changed; on false the contents of `out` are of no meaning.
bool compress_record(compress_state& state, const std::uint8_t* in, std::uint8_t* out);
