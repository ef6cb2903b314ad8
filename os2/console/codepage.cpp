/*
 * Converts text between code page 437 bytes and UTF-8, with Unicode code points as the step
 * between. Towards UTF-8 a table gives the code point and append_utf8 encodes it; the other way
 * decode_utf8 yields the code point and a binary search finds its byte. Low bytes have two
 * readings: text conversion keeps them as control characters, while the glyph table gives their
 * screen pictures. The glyph and reverse tables are built on first use and only read afterwards.
 */
#include "os2/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Unicode of 0x80-0xFF.
constexpr char16_t high_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Glyphs of 0x00-0x1F (0x00 shows as a blank).
constexpr char16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};
constexpr char16_t house = 0x2302;

// Picks the length from the size of the code point and spreads its bits, six to each following
// byte: U+00E9 becomes C3 A9. The caller must pass a valid code point, as nothing is checked here.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Five chars an entry are enough: the glyphs used need at most three bytes, and a zero ends each.
struct GlyphTable {
    std::array<std::array<char, 5>, 256> text{};
    GlyphTable() {
        for (int c = 0; c < 256; ++c) {
            char32_t cp;
            if (c < 0x20) cp = low_glyphs[c];
            else if (c == 0x7F) cp = house;
            else if (c == 0xFF) cp = 0x20;
            else if (c < 0x80) cp = static_cast<char32_t>(c);
            else cp = high_half[c - 0x80];
            std::string s;
            append_utf8(s, cp);
            std::copy(s.begin(), s.end(), text[c].begin());
            text[c][s.size()] = 0;
        }
    }
};

const GlyphTable& glyphs() {
    static const GlyphTable table;
    return table;
}

// Holds 128 upper characters, 31 control glyphs and the house; the array size must follow any
// change to what the constructor adds.
struct ReverseTable {
    std::array<std::pair<char32_t, unsigned char>, 128 + 31 + 1> entries{};
    ReverseTable() {
        std::size_t n = 0;
        for (int i = 0; i < 128; ++i) entries[n++] = {high_half[i], static_cast<unsigned char>(0x80 + i)};
        // Starts at 1 because glyph 0 is a plain space, which must not turn into byte 0.
        for (int i = 1; i < 32; ++i) entries[n++] = {low_glyphs[i], static_cast<unsigned char>(i)};
        entries[n++] = {house, 0x7F};
        // The binary search in unicode_to_cp437 depends on this order by code point.
        std::sort(entries.begin(), entries.end());
    }
};

const ReverseTable& reverse() {
    static const ReverseTable table;
    return table;
}

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t* out) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    std::size_t len;
    char32_t cp;
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // Refuses a sequence cut off by the end of the text before its missing bytes are read.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 96 92 gives 2, then 96 hex, then U+2592.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0 80 AF would give 2F hex), surrogates and values above U+10FFFF;
    // *out is then left unset.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *out = cp;
    return len;
}

}  // namespace

char32_t cp437_to_unicode(unsigned char c) {
    return c < 0x80 ? static_cast<char32_t>(c) : static_cast<char32_t>(high_half[c - 0x80]);
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() + cp437.size() / 2);
    for (char ch : cp437) append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(ch)));
    return out;
}

int unicode_to_cp437(char32_t cp) {
    // Returns ASCII and control characters unchanged, so U+007F and the house glyph both give byte
    // 7F.
    if (cp < 0x80) return static_cast<int>(cp);
    const auto& e = reverse().entries;
    // Byte 0 sorts before the byte of any entry with the same code point, so the search stops on
    // that entry and not past it.
    auto it = std::lower_bound(e.begin(), e.end(), std::make_pair(cp, static_cast<unsigned char>(0)));
    if (it != e.end() && it->first == cp) return it->second;
    return -1;
}

std::string utf8_to_cp437(std::string_view utf8, bool* lossless) {
    std::string out;
    out.reserve(utf8.size());
    bool ok = true;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t len = decode_utf8(utf8, i, &cp);
        if (len == 0) {
            out += '?';
            ok = false;
            // Moves on one byte only, so that a good character right after a bad byte is still
            // found. E2 96 at the end of the text gives two question marks.
            ++i;
            continue;
        }
        i += len;
        int c = unicode_to_cp437(cp);
        if (c < 0) {
            out += '?';
            ok = false;
        } else {
            out += static_cast<char>(c);
        }
    }
    // A question mark already present in the input does not count as a loss.
    if (lossless) *lossless = ok;
    return out;
}

const char* cp437_glyph_utf8(unsigned char c) { return glyphs().text[c].data(); }

// A letter without a capital in the code page, such as 85 hex (à), comes back unchanged, and so do
// the Greek letters.
unsigned char cp437_upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 0x81: return 0x9A;  // ü
        case 0x82: return 0x90;  // é
        case 0x84: return 0x8E;  // ä
        case 0x86: return 0x8F;  // å
        case 0x87: return 0x80;  // ç
        case 0x91: return 0x92;  // æ
        case 0x94: return 0x99;  // ö
        case 0xA4: return 0xA5;  // ñ
        default: return c;
    }
}

std::string host_name_to_cp437(std::string_view utf8, bool* lossless) {
    bool ok = true;
    std::string out = utf8_to_cp437(utf8, &ok);
    for (auto& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        // Tested after the conversion, so that glyphs such as U+263A, which become control bytes,
        // are replaced too.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            ch = '?';
            ok = false;
        }
    }
    if (lossless) *lossless = ok;
    return out;
}
