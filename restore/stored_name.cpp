/*
 * Rebuilds a stored name component by component instead of editing it in place. build_plain stops
 * at the first fault, and plain_stored_name then writes a showable copy over the partial result.
 * Callers must go by the return value, since a refused name leaves text in plain too.
 */
#include "restore/stored_name.h"

#include <cstring>

namespace restore {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Collects the plain form in a buffer of a fixed size.
struct plain_writer {
    char* out;
    std::size_t size;
    std::size_t used = 0;

    bool put(const char* text, std::size_t n) {
        // Equality is refused as well, to keep a byte for the terminator: size 4 holds three
        // characters.
        if (used + n >= size) return false;
        std::memcpy(out + used, text, n);
        used += n;
        out[used] = '\0';
        return true;
    }
};

bool build_plain(const char* stored, plain_writer& plain) {
    const char* p = stored;
    // The drive is copied here, so its colon never meets the check in the loop.
    if (is_letter(p[0]) && p[1] == ':') {
        if (!plain.put(p, 2)) return false;
        p += 2;
    }
    // This leaves first true, so "\SRC" gets no second backslash before SRC.
    if (is_separator(*p) && !plain.put("\\", 1)) return false;
    bool first = true;
    while (*p != '\0') {
        while (is_separator(*p)) ++p;
        const char* start = p;
        for (; *p != '\0' && !is_separator(*p); ++p)
            if (*p == ':' || is_control(*p)) return false;
        const auto length = static_cast<std::size_t>(p - start);
        // A trailing separator ends here with length 0: "A\" gives "A".
        if (length == 0 || (length == 1 && start[0] == '.')) continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') return false;
        if (!first && !plain.put("\\", 1)) return false;
        if (!plain.put(start, length)) return false;
        first = false;
    }
    return plain.used > 0;  // an empty name names nothing
}

}  // namespace

bool plain_stored_name(const char* stored, char* plain, std::size_t size) {
    if (size == 0) return false;
    plain[0] = '\0';
    plain_writer writer{plain, size};
    if (build_plain(stored, writer)) return true;
    std::size_t n = 0;
    for (; stored[n] != '\0' && n + 1 < size; ++n) plain[n] = is_control(stored[n]) ? '?' : stored[n];
    plain[n] = '\0';
    return false;
}

}  // namespace restore
