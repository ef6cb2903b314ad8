// LZW compression of a record's content (everything after the head part).
#pragma once

#include <cstdint>
#include <memory>

// The coder's dictionary: an open-addressing hash table from (prefix code,
// byte) to code. Slots carry the generation of the record that filled them,
// so starting a new dictionary per record is one increment instead of
// clearing the table. Owned by the compress thread and allocated once.
struct compress_state {
    // A record holds at most 8186 content bytes and so assigns fewer than
    // 8186 codes: the table stays at most a quarter full.
    static constexpr std::uint32_t SLOT_BITS = 15;
    static constexpr std::uint32_t SLOT_COUNT = std::uint32_t{1} << SLOT_BITS;
    // Each slot: generation (bits 40-47), prefix code (24-39), byte (16-23),
    // assigned code (0-15). Generation 0 marks a slot never used.
    std::uint64_t slots[SLOT_COUNT];
    // The generation of the last record; at the limit the table is cleared
    // and counting starts again at 1.
    std::uint64_t generation;
    static constexpr std::uint64_t GENERATION_LIMIT = std::uint64_t{1} << 24;
};

std::unique_ptr<compress_state> create_compress_state();

// Writes the head part and the compressed content of element `in` into
// element `out` (first content byte 0: a new dictionary) and sets out's
// payload_length. Returns true when compression pays: the whole payload
// stays within 90 percent of the input's, checked after every code.
// `in` is not changed; on false the contents of `out` are of no meaning.
bool compress_record(compress_state& state, const std::uint8_t* in, std::uint8_t* out);
