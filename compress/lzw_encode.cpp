#include "compress/lzw_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/format.h"
#include "compress/lzw.h"
#include "compress/record_head.h"

namespace {

inline std::uint32_t slot_index(std::uint32_t key) {
    return (key * 0x9E3779B1u) >> (32 - compress_state::SLOT_BITS);
}

// Stores the 8 low-order bytes of `bits` at `p`, lowest first. The caller
// guarantees 8 bytes of room; bytes past the code are overwritten later.
inline void store_bits(std::uint8_t* p, std::uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// Codes go out least significant bit first. `pending` holds the bits of the
// partly filled byte at `write` (pending_bits, 0 to 7), already stored there.
struct bit_writer {
    std::uint8_t* write;
    std::uint64_t pending = 0;
    unsigned pending_bits = 0;
    int width = LZW_FIRST_WIDTH;
    std::uint32_t max_code = lzw_max_code(LZW_FIRST_WIDTH);

    // `next_free` is the code the dictionary will assign next.
    void put_code(std::uint32_t code, std::uint32_t next_free) {
        pending |= static_cast<std::uint64_t>(code) << pending_bits;
        pending_bits += static_cast<unsigned>(width);
        store_bits(write, pending);
        write += pending_bits >> 3;
        pending >>= pending_bits & ~7u;
        pending_bits &= 7;
        if (next_free > max_code) {
            // The next code starts on a byte boundary, one bit wider.
            if (pending_bits > 0) {
                ++write;
                pending = 0;
                pending_bits = 0;
            }
            ++width;
            max_code = lzw_max_code(width);
        }
    }
};

// Codes every content byte from `read` to `end`; false as soon as the
// written bytes reach `limit`. Returns the code count through `next_free`
// so that the caller can clear the first-level entries, also on failure.
bool encode(compress_state& state, const std::uint8_t* read, const std::uint8_t* const end, bit_writer& bits,
            std::uint8_t* const limit, std::uint32_t& next_free) {
    std::uint16_t* const first = state.first;
    std::uint16_t* const slots = state.slots;
    std::uint32_t* const string_of = state.string_of;
    constexpr std::uint32_t slot_mask = compress_state::SLOT_COUNT - 1;

    // At the top of this loop `ent` is a single byte.
    std::uint32_t ent = *read++;
    while (read < end) {
        std::uint32_t key = (ent << 8) | *read++;
        std::uint32_t code = first[key];
        if (code == 0) {
            bits.put_code(ent, next_free);
            if (bits.write >= limit) return false;
            // At most 8185 codes per record: always below the 65536 limit.
            first[key] = static_cast<std::uint16_t>(next_free);
            string_of[next_free++] = key;
            ent = key & 0xFF;
            continue;
        }
        // Longer strings: probe until the string or a free slot is found.
        std::uint32_t i;
        for (;;) {
            ent = code;
            if (read == end) {
                bits.put_code(ent, next_free);
                return bits.write < limit;
            }
            key = (ent << 8) | *read++;
            i = slot_index(key);
            while ((code = slots[i]) != 0 && string_of[code] != key) i = (i + 1) & slot_mask;
            if (code == 0) break;
        }
        bits.put_code(ent, next_free);
        if (bits.write >= limit) return false;
        slots[i] = static_cast<std::uint16_t>(next_free);
        string_of[next_free++] = key;
        ent = key & 0xFF;
    }
    bits.put_code(ent, next_free);
    return bits.write < limit;
}

}  // namespace

std::unique_ptr<compress_state> create_compress_state() {
    auto state = std::make_unique<compress_state>();
    std::memset(state->first, 0, sizeof state->first);
    return state;
}

bool compress_record(compress_state& state, const std::uint8_t* in, std::uint8_t* out) {
    const int length = record::payload_length(in);
    const int head = copy_record_head(in, out);
    // No content: nothing to code, and an empty code stream would not decode.
    if (head < 0 || head >= length) return false;

    std::uint8_t* const start = record::payload(out);
    // The write position may pass this by one code and one padding byte
    // before the test stops the coder: at most 7367 + 3 bytes, plus the 8
    // bytes of a store, well inside the element.
    std::uint8_t* const limit = start + length * 90 / 100;
    std::memset(state.slots, 0, sizeof state.slots);  // a new dictionary

    bit_writer bits{start + head};
    *bits.write++ = LZW_NEW_DICTIONARY;
    std::uint32_t next_free = LZW_FIRST_FREE_CODE;
    const bool pays = encode(state, record::payload(in) + head, record::payload(in) + length, bits, limit, next_free);

    // Leave `first` all zero: strings longer than two bytes go to the spare
    // entry at 0x10000.
    for (std::uint32_t code = LZW_FIRST_FREE_CODE; code < next_free; ++code)
        state.first[std::min<std::uint32_t>(state.string_of[code], 0x10000)] = 0;
    if (!pays) return false;

    if (bits.pending_bits > 0) ++bits.write;  // the last byte, high bits zero
    record::set_payload_length(out, static_cast<std::uint16_t>(bits.write - start));
    return true;
}
