#include "compress/lzw_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/format.h"
#include "compress/lzw.h"
#include "compress/record_head.h"

namespace {

// The prefix code mixed with a scattered form of the byte. The multiply
// works on the input byte, which is known early; the prefix code, which
// the previous lookup has only just produced, passes through one XOR on
// the way to the next load. For one byte the codes map one to one onto
// slots; codes stay below 2^14, so the index needs no mask.
inline std::uint32_t slot_index(std::uint32_t ent, std::uint32_t byte) {
    static_assert(compress_state::CODE_BOUND <= compress_state::SLOT_COUNT);
    return ent ^ ((byte * 0x9E3779B1u) >> (32 - compress_state::SLOT_BITS));
}

inline void store_bits(std::uint8_t* p, std::uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// Codes go out least significant bit first from `base`. The byte holding
// bit `bit_count` has all bits from there on zero: a code is ORed into it
// and stored with the 7 bytes after it (zero above the code, so the next
// code's byte, at most 3 bytes on, again holds only earlier bits). Plain values (no struct behind a reference) so the
// compiler keeps them in registers across the byte stores.
struct code_writer {
    std::uint8_t* const base;
    std::uint64_t bit_count = 0;
    unsigned width = LZW_FIRST_WIDTH;
    std::uint32_t max_code = lzw_max_code(LZW_FIRST_WIDTH);

    // `next_free` is the code the dictionary will assign next.
    void put(std::uint32_t code, std::uint32_t next_free) {
        std::uint8_t* const p = base + (bit_count >> 3);
        store_bits(p, p[0] | static_cast<std::uint64_t>(code) << (bit_count & 7));
        bit_count += width;
        if (next_free > max_code) {
            // The next code starts on a byte boundary, one bit wider.
            bit_count = (bit_count + 7) & ~std::uint64_t{7};
            ++width;
            max_code = lzw_max_code(static_cast<int>(width));
        }
    }
    // Complete bytes written.
    std::uint64_t bytes() const { return bit_count >> 3; }
};

// Codes every content byte from `read` to `end` into `out` (whose first
// byte must be zero); returns the bit count, or 0 as soon as the complete
// bytes reach `limit`. The count only grows, so stopping at the first code
// that reaches it gives the same answer as testing after every code.
// Sets `next_free` also on failure, so that the caller can clear `first`.
std::uint64_t encode(compress_state& state, const std::uint8_t* read, const std::uint8_t* const end, std::uint8_t* out,
                     const std::uint64_t limit, std::uint32_t& next_free_out) {
    std::uint16_t* const first = state.first;
    std::uint16_t* const slots = state.slots;
    std::uint32_t* const string_of = state.string_of;
    constexpr std::uint32_t slot_mask = compress_state::SLOT_COUNT - 1;
    code_writer w{out};
    std::uint32_t next_free = LZW_FIRST_FREE_CODE;

    // At the top of this loop `ent` is a single byte.
    std::uint32_t ent = *read++;
    while (read < end) {
        std::uint32_t key = (ent << 8) | *read++;
        std::uint32_t code = first[key];
        if (code == 0) {
            w.put(ent, next_free);
            if (w.bytes() >= limit) break;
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
            if (read == end) break;
            const std::uint32_t byte = *read++;
            key = (ent << 8) | byte;
            i = slot_index(ent, byte);
            while ((code = slots[i]) != 0 && string_of[code] != key) i = (i + 1) & slot_mask;
            if (code == 0) break;
        }
        if (code != 0) break;  // the input ended inside a string
        w.put(ent, next_free);
        if (w.bytes() >= limit) break;
        slots[i] = static_cast<std::uint16_t>(next_free);
        string_of[next_free++] = key;
        ent = key & 0xFF;
    }
    next_free_out = next_free;
    if (read < end || w.bytes() >= limit) return 0;
    w.put(ent, next_free);
    return w.bytes() >= limit ? 0 : w.bit_count;
}

// Leaves `slots` all zero for the next record. A small record (most of a
// tree of small files) clears the few slots it took, each found from its
// string's home slot (slots cleared on the way are passed over); a large
// one clears the whole table at once, which then costs less.
void clear_slots(compress_state& state, std::uint32_t next_free) {
    constexpr std::uint32_t slot_mask = compress_state::SLOT_COUNT - 1;
    if (next_free - LZW_FIRST_FREE_CODE > compress_state::SLOT_COUNT / 16) {
        std::memset(state.slots, 0, sizeof state.slots);
        return;
    }
    for (std::uint32_t code = LZW_FIRST_FREE_CODE; code < next_free; ++code) {
        const std::uint32_t key = state.string_of[code];
        if (key < 0x10000) continue;  // a two-byte string: in `first`
        std::uint32_t i = slot_index(key >> 8, key & 0xFF);
        while (state.slots[i] != code) i = (i + 1) & slot_mask;
        state.slots[i] = 0;
    }
}

}  // namespace

std::unique_ptr<compress_state> create_compress_state() {
    auto state = std::make_unique<compress_state>();
    std::memset(state->first, 0, sizeof state->first);
    std::memset(state->slots, 0, sizeof state->slots);
    return state;
}

bool compress_record(compress_state& state, const std::uint8_t* in, std::uint8_t* out) {
    const int length = record::payload_length(in);
    const int head = copy_record_head(in, out);
    // No content: nothing to code, and an empty code stream would not decode.
    if (head < 0 || head >= length) return false;

    // Complete bytes of the code stream at which compression no longer
    // pays (the head part and the first byte count too). The coder may pass
    // this by one code and one padding byte before it stops, plus the 8
    // bytes of a store: well inside the element.
    const int room = length * 90 / 100 - head - 1;
    if (room <= 0) return false;

    std::uint8_t* const start = record::payload(out);
    std::uint8_t* const codes = start + head + 1;
    codes[-1] = LZW_NEW_DICTIONARY;
    codes[0] = 0;
    std::uint32_t next_free = LZW_FIRST_FREE_CODE;
    const std::uint64_t bit_count = encode(state, record::payload(in) + head, record::payload(in) + length, codes,
                                           static_cast<std::uint64_t>(room), next_free);

    // Leave `first` all zero: strings longer than two bytes go to the spare
    // entry at 0x10000.
    for (std::uint32_t code = LZW_FIRST_FREE_CODE; code < next_free; ++code)
        state.first[std::min<std::uint32_t>(state.string_of[code], 0x10000)] = 0;
    clear_slots(state, next_free);
    if (bit_count == 0) return false;

    // The last partial byte is kept, its high bits zero.
    record::set_payload_length(out, static_cast<std::uint16_t>(codes + (bit_count + 7) / 8 - start));
    return true;
}
