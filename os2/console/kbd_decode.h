// Turns the bytes a terminal sends for a key (plain characters, UTF-8,
// ECMA-48 and xterm escape sequences) into OS/2 character and scan codes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class kbd_decode_status {
    key,        // one key decoded
    need_more,  // the bytes so far start a longer sequence
    skipped,    // a sequence that is no key (consumed, nothing to deliver)
};

struct kbd_decoded {
    kbd_decode_status status;
    std::size_t consumed;  // bytes taken (key and skipped)
    std::uint8_t ch;       // character code; 0 for keys without one
    std::uint8_t scan;     // scan code
};

// Decodes the first key of bytes[0, size). With at_end set, no more bytes
// follow in time, so a sequence cut short is read as what it is so far: a
// lone Escape is the Escape key, Escape and a character is Alt and that key.
kbd_decoded kbd_decode(const std::uint8_t* bytes, std::size_t size, bool at_end);

// Scan code of the key that types an ASCII character (0 when none).
std::uint8_t kbd_scan_of_ascii(std::uint8_t ch);
