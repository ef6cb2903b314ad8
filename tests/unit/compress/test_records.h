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

using bytes = std::vector<std::uint8_t>;

struct element {
    alignas(8) std::array<std::uint8_t, ELEMENT_SIZE> data{};
    std::uint8_t* ptr() { return data.data(); }
    const std::uint8_t* ptr() const { return data.data(); }
};

// A continuation record (no ENTRY_START) of `type` holding `content`.
inline element make_record(std::uint8_t type, const bytes& content) {
    if (content.size() > MAX_PAYLOAD) std::abort();  // a test that builds an impossible record
    element e;
    e.data.fill(0xEE);  // garbage beyond the payload must not matter
    record::set_crc(e.ptr(), 0x1234);
    record::set_length(e.ptr(), static_cast<std::uint16_t>(content.size()), false);
    record::set_marker(e.ptr(), RECORD_MARKER);
    record::set_type(e.ptr(), type);
    if (!content.empty()) std::memcpy(record::payload(e.ptr()), content.data(), content.size());
    return e;
}

// The entry header and zero-terminated name of a header record.
inline bytes make_head(const std::string& name) {
    // Sized once (a later insert trips a false -Warray-bounds of g++ 12 at -O3).
    bytes head(ENTRY_HEADER_SIZE + name.size() + 1, 0);
    entry::set_size(head.data(), 123456);
    entry::set_date(head.data(), 0x5A21);
    entry::set_time(head.data(), 0x6B3C);
    entry::set_prev_data_crc(head.data(), 0xBEEF);
    entry::set_name_length(head.data(), static_cast<std::uint16_t>(name.size() + 1));
    entry::set_prev_ea_crc(head.data(), 0xCAFE);
    entry::set_marker(head.data(), ENTRY_MARKER);
    std::copy(name.begin(), name.end(), head.begin() + ENTRY_HEADER_SIZE);
    return head;
}

// A header record (ENTRY_START) of `type`: head part, then `content`.
inline element make_header_record(std::uint8_t type, const std::string& name, const bytes& content) {
    bytes payload = make_head(name);
    payload.insert(payload.end(), content.begin(), content.end());
    element e = make_record(type, payload);
    record::set_length(e.ptr(), static_cast<std::uint16_t>(payload.size()), true);
    return e;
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
