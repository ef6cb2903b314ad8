// LZW coding computed the documented way, for comparison with the fast
// coder: the 118033-slot table with its probe sequence, bit by bit output.
// Also a dictionary that can be continued from one record to the next, to
// build records whose first byte (9 to 16) continues the dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct reference_stream {
    std::vector<std::uint8_t> bytes;   // first byte, codes, last partial byte
    std::vector<std::uint32_t> codes;  // the codes written, in order
    std::size_t bytes_after_last_code = 0;  // complete bytes when the last code was written
};

// The code stream and the width bookkeeping of the writer.
struct reference_writer {
    reference_stream out;
    std::uint32_t bit_buffer = 0;
    int bits = 0;
    int width = 9;
    std::uint32_t max_code = 511;

    void put_code(std::uint32_t code, std::uint32_t next_free) {
        out.codes.push_back(code);
        for (int i = 0; i < width; ++i) {
            bit_buffer |= ((code >> i) & 1u) << bits;
            if (++bits == 8) {
                out.bytes.push_back(static_cast<std::uint8_t>(bit_buffer));
                bit_buffer = 0;
                bits = 0;
            }
        }
        if (next_free > max_code) {
            if (bits > 0) {
                out.bytes.push_back(static_cast<std::uint8_t>(bit_buffer));
                bit_buffer = 0;
                bits = 0;
            }
            ++width;
            max_code = width == 16 ? 65536 : (1u << width) - 1;
        }
        out.bytes_after_last_code = out.bytes.size();
    }
    void finish() {
        if (bits > 0) out.bytes.push_back(static_cast<std::uint8_t>(bit_buffer));
    }
};

// A new dictionary per call, looked up in the 118033-slot table.
inline reference_stream reference_compress(const std::vector<std::uint8_t>& content) {
    constexpr std::int32_t HASH_SIZE = 118033;
    std::vector<std::uint16_t> prefix(HASH_SIZE, 0xFFFF), code(HASH_SIZE);
    std::vector<std::uint8_t> byte(HASH_SIZE);
    reference_writer w;
    w.out.bytes.push_back(0);
    std::uint32_t n = 256;
    std::uint32_t ent = content.at(0);
    for (std::size_t k = 1; k < content.size(); ++k) {
        const std::uint8_t c = content[k];
        std::int32_t i = static_cast<std::int32_t>((c << 8) ^ ent);
        bool found = false;
        if (prefix[i] != 0xFFFF) {
            const std::int32_t d = i == 0 ? 1 : HASH_SIZE - i;
            while (prefix[i] != 0xFFFF) {
                if (prefix[i] == ent && byte[i] == c) {
                    found = true;
                    break;
                }
                i -= d;
                if (i < 0) i += HASH_SIZE;
            }
        }
        if (found) {
            ent = code[i];
            continue;
        }
        w.put_code(ent, n);
        if (n < 65536) {
            prefix[i] = static_cast<std::uint16_t>(ent);
            byte[i] = c;
            code[i] = static_cast<std::uint16_t>(n);
            ++n;
        }
        ent = c;
    }
    w.put_code(ent, n);
    w.finish();
    return w.out;
}

// A dictionary that lives across records, as a reader keeps it.
struct continuing_encoder {
    std::map<std::uint32_t, std::uint32_t> strings;  // (prefix << 8 | byte) -> code
    std::uint32_t next_free = 256;
    int width = 9;

    // The compressed content of one record: first byte 0 (new dictionary)
    // or the current width (continue).
    reference_stream encode(const std::vector<std::uint8_t>& content, bool continue_dictionary) {
        if (!continue_dictionary) {
            strings.clear();
            next_free = 256;
            width = 9;
        }
        reference_writer w;
        w.width = width;
        w.max_code = width == 16 ? 65536 : (1u << width) - 1;
        w.out.bytes.push_back(continue_dictionary ? static_cast<std::uint8_t>(width) : 0);
        std::uint32_t ent = content.at(0);
        for (std::size_t k = 1; k < content.size(); ++k) {
            const std::uint32_t key = (ent << 8) | content[k];
            const auto it = strings.find(key);
            if (it != strings.end()) {
                ent = it->second;
                continue;
            }
            w.put_code(ent, next_free);
            if (next_free < 65536) strings[key] = next_free++;
            ent = content[k];
        }
        w.put_code(ent, next_free);
        w.finish();
        width = w.width;
        return w.out;
    }
};
