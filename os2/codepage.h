// Code page 437 <-> UTF-8 conversion at the boundary between the programs
// (single-byte code page 437) and the host (UTF-8).
#pragma once

#include <string>
#include <string_view>

// Text: bytes 0x20-0x7E and 0x00-0x1F, 0x7F map to the same code points
// (control characters stay control characters); 0x80-0xFF map to their
// code page 437 characters.
std::string cp437_to_utf8(std::string_view cp437);

// The inverse of cp437_to_utf8. A byte sequence that is not valid UTF-8 (one
// "?" per bad byte) or a character that code page 437 cannot show becomes "?".
// The glyphs of the control positions (U+263A and the like) map to their
// bytes 0x01-0x1F and 0x7F. *lossless (if given) is false when any "?" was
// put in place of something else.
std::string utf8_to_cp437(std::string_view utf8, bool* lossless = nullptr);

// The glyph a text screen shows for a code page 437 byte, as UTF-8: box
// drawing, blocks, the smileys and arrows of 0x01-0x1F, the house of 0x7F.
// Byte 0 and 0xFF show as a blank. The pointer is to static storage.
const char* cp437_glyph_utf8(unsigned char c);

// One Unicode code point to its code page 437 byte (glyphs of the control
// positions included), or -1 when code page 437 has no such character.
int unicode_to_cp437(char32_t cp);

// Unicode code point of a code page 437 byte as cp437_to_utf8 maps it.
char32_t cp437_to_unicode(unsigned char c);

// Case folding of OS/2 names in code page 437 (ASCII letters and the
// accented letters that have both cases in the code page).
unsigned char cp437_upper(unsigned char c);

// Host name (UTF-8) as the programs see it: utf8_to_cp437, and in addition
// every control character and every backslash becomes "?". *lossless is
// false when anything was replaced; such a name cannot be opened (a "?" in a
// name is refused with ERROR_INVALID_NAME).
std::string host_name_to_cp437(std::string_view utf8, bool* lossless = nullptr);
