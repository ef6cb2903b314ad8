#include "compress/lzw_decode.h"

#include <cstring>

#include "compress/lzw.h"
#include "compress/record_head.h"

namespace {

// Codes are read least significant bit first from [data, data + size).
struct bit_reader {
    const std::uint8_t* data;
    std::size_t bit_count;
    std::size_t position = 0;  // in bits

    // Moves to the next byte boundary: the writer padded there.
    void drop_partial_byte() { position = (position + 7) & ~std::size_t{7}; }

    // False when fewer than `width` bits are left: the normal end.
    bool get(int width, std::uint32_t& code) {
        if (position + static_cast<unsigned>(width) > bit_count) return false;
        const std::size_t at = position >> 3;
        const std::size_t bytes = bit_count >> 3;
        std::uint32_t window;
        if (at + 4 <= bytes) {
            window = static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
                     (static_cast<std::uint32_t>(data[at + 2]) << 16) |
                     (static_cast<std::uint32_t>(data[at + 3]) << 24);
        } else {
            window = 0;
            for (std::size_t i = 0; at + i < bytes; ++i) window |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
        }
        code = (window >> (position & 7)) & ((std::uint32_t{1} << width) - 1);
        position += static_cast<unsigned>(width);
        return true;
    }
};

struct output {
    std::uint8_t* const start;  // payload start
    std::size_t position;       // bytes written from the payload start
    std::size_t room() const { return MAX_PAYLOAD - position; }
};

// Copies the `length` bytes at `from`, which end at or before `to`, to
// `to`. Strings are mostly a few bytes long: when the output has room for
// the rounding, they go in 8-byte pieces instead of a library call. Bytes
// past `length` are overwritten by the strings that follow.
inline void copy_string(std::uint8_t* to, const std::uint8_t* from, std::size_t length, std::size_t room) {
    if (((length + 7) & ~std::size_t{7}) > room) {
        std::memcpy(to, from, length);
        return;
    }
    for (std::size_t k = 0; k < length; k += 8) {
        std::uint64_t piece;
        std::memcpy(&piece, from + k, sizeof piece);
        std::memcpy(to + k, &piece, sizeof piece);
    }
}

// Writes the string of `code` (below 256, or an entry of the dictionary)
// by its exact length, last byte first. False when it does not fit or the
// chain does not end in a single byte as its length says.
bool write_by_length(const lzw_decoder& d, std::uint32_t code, output& out, std::size_t& length) {
    length = d.length[code];
    if (length > out.room()) return false;
    std::uint8_t* const base = out.start + out.position;
    for (std::size_t k = length - 1; k > 0; --k) {
        base[k] = d.entry_byte[code];
        code = d.prefix[code];
    }
    if (code >= LZW_FIRST_FREE_CODE) return false;
    base[0] = static_cast<std::uint8_t>(code);
    return true;
}

// Writes the string of `code` by following its prefix chain through the
// decode stack, as many steps as the output has room for.
bool write_by_chain(lzw_decoder& d, std::uint32_t code, std::uint32_t old, std::uint8_t first_of_old, output& out,
                    std::size_t& length) {
    const std::size_t room = out.room();
    std::size_t depth = 0;
    if (code == d.next_code) {  // the string of old followed by its first byte
        if (room == 0) return false;
        d.stack[depth++] = first_of_old;
        code = old;
    }
    while (code >= LZW_FIRST_FREE_CODE) {
        if (depth >= room) return false;
        d.stack[depth++] = d.entry_byte[code];
        code = d.prefix[code];
    }
    if (depth >= room) return false;
    d.stack[depth++] = static_cast<std::uint8_t>(code);
    std::uint8_t* w = out.start + out.position;
    for (std::size_t k = depth; k > 0; --k) *w++ = d.stack[k - 1];
    length = depth;
    return true;
}

// The string decoded last: its code, where it was written and how long it is.
struct previous_string {
    std::uint32_t code;
    std::size_t at;
    std::size_t length;
};

// The content's first byte: a new dictionary (0), or the code width (9 to
// 16) at which the dictionary of the record before goes on.
bool take_dictionary_byte(lzw_decoder& d, std::uint8_t first) {
    if (first == LZW_NEW_DICTIONARY) {
        // Entries 0 to 255 never change, so a new dictionary is only this.
        d.next_code = LZW_FIRST_FREE_CODE;
        d.width = LZW_FIRST_WIDTH;
        d.chains_ordered = true;
        return true;
    }
    if (first < LZW_FIRST_WIDTH || first > LZW_MAX_WIDTH) return false;
    d.width = first;
    if (d.next_code > (std::uint32_t{1} << d.width) - 1) {
        d.next_code = LZW_FIRST_FREE_CODE;  // numbering restarts over the old entries
        d.chains_ordered = false;
    }
    return true;
}

// Writes the string of `code` at w while the chains are ordered: a single
// byte, the string of the one before followed by its own first byte (which
// ends right where this one starts), a copy of where this record wrote the
// entry's string, or the entry's chain by its length.
inline bool write_ordered(const lzw_decoder& d, std::uint32_t code, const previous_string& old,
                          std::uint32_t record_first_code, output& out, std::uint8_t* w, std::size_t& length) {
    std::uint8_t* const start = out.start;
    if (code < LZW_FIRST_FREE_CODE) {
        if (out.room() == 0) return false;
        *w = static_cast<std::uint8_t>(code);
        length = 1;
    } else if (code == d.next_code) {
        length = old.length + 1;
        if (length > out.room()) return false;
        copy_string(w, start + old.at, old.length, out.room());
        w[old.length] = start[old.at];
    } else if (code >= record_first_code) {
        length = d.length[code];
        if (length > out.room()) return false;
        copy_string(w, start + d.written_at[code], length, out.room());
    } else if (!write_by_length(d, code, out, length)) {
        return false;
    }
    return true;
}

// The entry for the string before followed by the first byte of the one
// just written, while the dictionary has room.
inline void add_entry(lzw_decoder& d, const previous_string& old, std::uint8_t first_byte) {
    if (d.next_code >= LZW_CODE_LIMIT) return;
    const std::uint32_t n = d.next_code++;
    d.prefix[n] = static_cast<std::uint16_t>(old.code);
    d.entry_byte[n] = first_byte;
    d.length[n] = static_cast<std::uint16_t>(old.length + 1);
    d.written_at[n] = static_cast<std::uint16_t>(old.at);
}

}  // namespace

void reset_lzw_decoder(lzw_decoder& d) {
    for (std::uint32_t c = 0; c < lzw_decoder::ENTRY_COUNT; ++c) {
        d.prefix[c] = 0;
        d.entry_byte[c] = static_cast<std::uint8_t>(c);
        d.length[c] = 1;
        d.written_at[c] = 0;
    }
    d.next_code = LZW_FIRST_FREE_CODE;
    d.width = LZW_FIRST_WIDTH;
    d.chains_ordered = true;
}

bool decompress_record(lzw_decoder& d, const std::uint8_t* in, std::uint8_t* out_record) {
    const int head = copy_record_head(in, out_record);
    if (head < 0) return false;
    const std::uint8_t* read = record::payload(in) + head;
    const std::uint8_t* const end = record::payload(in) + record::payload_length(in);
    if (read == end || !take_dictionary_byte(d, *read++)) return false;
    // At 16 bits the width stays: every code of 16 bits is a dictionary index.
    std::uint32_t max_code = lzw_max_code(d.width);
    const std::uint32_t record_first_code = d.next_code;

    bit_reader bits{read, static_cast<std::size_t>(end - read) * 8};
    output out{record::payload(out_record), static_cast<std::size_t>(head)};

    // next_code is within max_code here, so the first code needs no widening.
    std::uint32_t code;
    if (!bits.get(d.width, code) || code >= d.next_code) return false;

    std::size_t length;
    const bool ordered = d.chains_ordered;
    std::uint8_t* const start = out.start;
    if (ordered ? !write_by_length(d, code, out, length) : !write_by_chain(d, code, 0, 0, out, length)) return false;
    previous_string old{code, out.position, length};
    out.position += length;

    for (;;) {
        if (d.next_code > max_code) {
            ++d.width;
            max_code = lzw_max_code(d.width);
            bits.drop_partial_byte();
        }
        if (!bits.get(d.width, code)) break;
        // A code may name at most the entry about to be made.
        if (code > d.next_code) return false;

        std::uint8_t* const w = start + out.position;
        if (ordered ? !write_ordered(d, code, old, record_first_code, out, w, length)
                    : !write_by_chain(d, code, old.code, start[old.at], out, length))
            return false;
        add_entry(d, old, *w);
        old = {code, out.position, length};
        out.position += length;
    }
    record::set_payload_length(out_record, static_cast<std::uint16_t>(out.position));
    return true;
}
