// Building and reading test elements: an 8192-byte buffer holding a record
// header and payload, with or without an entry header and name in front of
// the content.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/format.h"
#include "tests/kit/record_kit.h"

using bytes = std::vector<std::uint8_t>;

struct element {
    alignas(8) std::array<std::uint8_t, ELEMENT_SIZE> data{};
    std::uint8_t* ptr() { return data.data(); }
    const std::uint8_t* ptr() const { return data.data(); }
};

// The record (from the test kit) in an element, garbage beyond it: the
// codec must never read past the payload. Its CRC field holds 0x1234.
inline element element_of(std::uint8_t type, const bytes& payload, bool entry_start) {
    if (payload.size() > MAX_PAYLOAD) std::abort();  // a test that builds an impossible record
    const bytes r = stream_kit::make_record(type, payload, entry_start, 0x1234);
    element e;
    e.data.fill(0xEE);
    std::memcpy(e.ptr(), r.data(), r.size());
    return e;
}

// A continuation record (no ENTRY_START) of `type` holding `content`.
inline element make_record(std::uint8_t type, const bytes& content) { return element_of(type, content, false); }

// The entry header and zero-terminated name of a header record.
inline bytes make_head(const std::string& name) {
    return stream_kit::entry_payload({name, 123456, 0xBEEF, 0x5A21, 0x6B3C, 0xCAFE}, {});
}

// A header record (ENTRY_START) of `type`: head part, then `content`.
inline element make_header_record(std::uint8_t type, const std::string& name, const bytes& content) {
    return element_of(type, stream_kit::concat(make_head(name), content), true);
}

inline bytes payload_of(const std::uint8_t* r) {
    const std::uint8_t* p = record::payload(r);
    return bytes(p, p + record::payload_length(r));
}

// The payload after the first `skip` bytes.
inline bytes content_of(const std::uint8_t* r, std::size_t skip) {
    bytes p = payload_of(r);
    return bytes(p.begin() + static_cast<std::ptrdiff_t>(skip), p.end());
}

inline bytes repeated(std::size_t count, std::uint8_t byte) { return bytes(count, byte); }

inline bytes text_of(const std::string& s) { return bytes(s.begin(), s.end()); }

inline bytes random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out(count);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// English-like text with repeated words: compresses but hardly packs.
inline bytes sample_text(std::size_t count, std::uint32_t seed) {
    static const char* const words[] = {"the ",   "backup ", "floppy ", "record ", "stream ", "of ",
                                        "and ",   "disk\r\n", "file ",  "zarn ",   "packs ",  "a ",
                                        "block ", "run ",    "code\t", "\x90 ",   "it ",     "data "};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < count) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(count);
    return out;
}

// Runs of random length and byte, 0x90 among them: packs well.
inline bytes sample_runs(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < count) {
        const std::uint8_t byte = rng() % 4 == 0 ? 0x90 : static_cast<std::uint8_t>(rng() % 6);
        out.insert(out.end(), 1 + rng() % 600, byte);
    }
    out.resize(count);
    return out;
}
