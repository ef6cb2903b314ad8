/*
 * Reads the front of a byte buffer as one key press and reports how many bytes that took. The
 * first byte picks the path: control codes and ASCII are answered at once, bytes from 0x80 up are
 * gathered as UTF-8, and ESC leads on to the CSI, SS3 or Alt readers. Nothing is kept between
 * calls, so after need_more the caller passes the same bytes again with more behind them; after
 * other results it first drops the consumed bytes.
 */
#include "os2/console/kbd_decode.h"

#include "os2/codepage.h"

namespace {

constexpr std::uint8_t SCAN_ESCAPE = 0x01;
constexpr std::uint8_t SCAN_BACKSPACE = 0x0E;
constexpr std::uint8_t SCAN_TAB = 0x0F;
constexpr std::uint8_t SCAN_RETURN = 0x1C;

// Grey keys: scan codes plain, with Ctrl and with Alt.
struct grey_key {
    std::uint8_t plain, ctrl, alt;
};
constexpr grey_key KEY_UP{0x48, 0x8D, 0x98};
constexpr grey_key KEY_DOWN{0x50, 0x91, 0xA0};
constexpr grey_key KEY_LEFT{0x4B, 0x73, 0x9B};
constexpr grey_key KEY_RIGHT{0x4D, 0x74, 0x9D};
constexpr grey_key KEY_HOME{0x47, 0x77, 0x97};
constexpr grey_key KEY_END{0x4F, 0x75, 0x9F};
constexpr grey_key KEY_PGUP{0x49, 0x84, 0x99};
constexpr grey_key KEY_PGDN{0x51, 0x76, 0xA1};
constexpr grey_key KEY_INSERT{0x52, 0x92, 0xA2};
constexpr grey_key KEY_DELETE{0x53, 0x93, 0xA3};
constexpr grey_key KEY_CENTRE{0x4C, 0x8F, 0x4C};

// Function keys F1 to F12: plain, Shift, Ctrl, Alt.
constexpr std::uint8_t FKEY_PLAIN[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                         0x41, 0x42, 0x43, 0x44, 0x85, 0x86};
constexpr std::uint8_t FKEY_SHIFT[12] = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
                                         0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88};
constexpr std::uint8_t FKEY_CTRL[12] = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63,
                                        0x64, 0x65, 0x66, 0x67, 0x89, 0x8A};
constexpr std::uint8_t FKEY_ALT[12] = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,
                                       0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C};

// xterm modifier parameter minus 1: bit 0 Shift, bit 1 Alt, bit 2 Ctrl.
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;

kbd_decoded key(std::size_t consumed, std::uint8_t ch, std::uint8_t scan) {
    return {kbd_decode_status::key, consumed, ch, scan};
}
// Consumes nothing: the bytes must stay in the caller's buffer until the rest arrives.
kbd_decoded need_more() { return {kbd_decode_status::need_more, 0, 0, 0}; }
kbd_decoded skipped(std::size_t consumed) { return {kbd_decode_status::skipped, consumed, 0, 0}; }

// Ctrl wins over Alt when both are held. Shift has no column in the table, so Shift with Up gives
// the same codes as Up alone.
kbd_decoded grey(std::size_t consumed, grey_key k, int mods) {
    if (mods & MOD_CTRL) return key(consumed, 0, k.ctrl);
    if (mods & MOD_ALT) return key(consumed, 0, k.alt);
    return key(consumed, 0, k.plain);
}

// index is the function key's number minus one and must lie in 0 to 11, as it goes into the tables
// unchecked. Ctrl ranks before Alt and Alt before Shift: mods 5 (Ctrl and Shift) gives the Ctrl
// code.
kbd_decoded function_key(std::size_t consumed, int index, int mods) {
    if (mods & MOD_CTRL) return key(consumed, 0, FKEY_CTRL[index]);
    if (mods & MOD_ALT) return key(consumed, 0, FKEY_ALT[index]);
    if (mods & MOD_SHIFT) return key(consumed, 0, FKEY_SHIFT[index]);
    return key(consumed, 0, FKEY_PLAIN[index]);
}

// The key named by a final letter of CSI or SS3 (A, B, C, D, H, F, E, P-S).
bool letter_key(std::uint8_t final, std::size_t consumed, int mods, kbd_decoded& out) {
    switch (final) {
        case 'A': out = grey(consumed, KEY_UP, mods); return true;
        case 'B': out = grey(consumed, KEY_DOWN, mods); return true;
        case 'C': out = grey(consumed, KEY_RIGHT, mods); return true;
        case 'D': out = grey(consumed, KEY_LEFT, mods); return true;
        case 'H': out = grey(consumed, KEY_HOME, mods); return true;
        case 'F': out = grey(consumed, KEY_END, mods); return true;
        case 'E': out = grey(consumed, KEY_CENTRE, mods); return true;
        case 'P': case 'Q': case 'R': case 'S':
            out = function_key(consumed, final - 'P', mods);
            return true;
        case 'Z': out = key(consumed, 0, SCAN_TAB); return true;  // Shift-Tab
        default: return false;
    }
}

// The key of "CSI n ~".
bool tilde_key(int n, std::size_t consumed, int mods, kbd_decoded& out) {
    switch (n) {
        case 1: case 7: out = grey(consumed, KEY_HOME, mods); return true;
        case 2: out = grey(consumed, KEY_INSERT, mods); return true;
        case 3: out = grey(consumed, KEY_DELETE, mods); return true;
        case 4: case 8: out = grey(consumed, KEY_END, mods); return true;
        case 5: out = grey(consumed, KEY_PGUP, mods); return true;
        case 6: out = grey(consumed, KEY_PGDN, mods); return true;
        default: break;
    }
    // The numbers skip 16 and 22, so the place in the list, not the number, gives the key: 17
    // stands at index 5, which is F6 with plain scan code 0x40.
    static constexpr int fkeys[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int i = 0; i < 12; ++i)
        if (fkeys[i] == n) {
            out = function_key(consumed, i, mods);
            return true;
        }
    return false;
}

// ESC [ ... : parameters, intermediates and a final byte.
kbd_decoded decode_csi(const std::uint8_t* b, std::size_t size, bool at_end) {
    std::size_t i = 2;
    if (i < size && b[i] == '[') {  // Linux console F1 to F5: ESC [ [ A..E
        if (i + 1 >= size) return at_end ? key(1, 27, SCAN_ESCAPE) : need_more();
        if (b[i + 1] >= 'A' && b[i + 1] <= 'E') return function_key(i + 2, b[i + 1] - 'A', 0);
        return skipped(i + 2);
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    while (i < size && b[i] >= 0x30 && b[i] <= 0x3F) {
        if (b[i] == ';') {
            if (count < 3) ++count;
        } else if (b[i] >= '0' && b[i] <= '9' && params[count] < 1000) {
            // The test against 1000 caps a value at 9999 (999 * 10 + 9), so a long run of digits
            // cannot overflow.
            params[count] = params[count] * 10 + (b[i] - '0');
        }
        ++i;
    }
    while (i < size && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    // When the sequence never finishes, only the ESC is taken and the bytes after it are read as
    // typed characters: ESC [ 1 becomes Escape, then '[' and '1'.
    if (i >= size) return at_end ? key(1, 27, SCAN_ESCAPE) : need_more();
    const std::uint8_t final = b[i];
    const std::size_t consumed = i + 1;
    // The odd byte is left in place because it may start the next key: in ESC [ 1 ESC [ A the
    // first three bytes are skipped and the rest decodes as Up.
    if (final < 0x40 || final > 0x7E) return skipped(i);  // broken sequence
    // ESC [ 1 ; 5 C gives params 1 and 5, so mods is 4, Ctrl, and letter_key returns Right with
    // scan code 0x74 after 6 bytes. A missing parameter, 0 or 1 means no modifier.
    const int mods = count >= 1 && params[1] > 1 ? params[1] - 1 : 0;
    kbd_decoded out{};
    if (final == '~' && tilde_key(params[0], consumed, mods, out)) return out;
    if (final != '~' && letter_key(final, consumed, mods, out)) return out;
    return skipped(consumed);
}

// ESC O x: cursor keys in application mode and F1 to F4.
kbd_decoded decode_ss3(const std::uint8_t* b, std::size_t size, bool at_end) {
    // decode_escape has already seen ESC O, so when nothing follows, both bytes are taken as Alt
    // and the O key.
    if (size < 3) return at_end ? key(2, 0, kbd_scan_of_ascii('o')) : need_more();
    kbd_decoded out{};
    if (letter_key(b[2], 3, 0, out)) return out;
    return skipped(3);
}

// Alt and a character: no character code, the scan code of its key.
kbd_decoded alt_key(std::uint8_t ch) {
    if (ch >= '1' && ch <= '9') return key(2, 0, static_cast<std::uint8_t>(0x78 + (ch - '1')));
    if (ch == '0') return key(2, 0, 0x81);
    if (ch == '-') return key(2, 0, 0x82);
    if (ch == '=') return key(2, 0, 0x83);
    if (ch == 0x7F || ch == 0x08) return key(2, 0, SCAN_BACKSPACE);
    if (ch == '\r') return key(2, 0, 0xA6);
    if (ch == '\t') return key(2, 0, 0xA5);
    return key(2, 0, kbd_scan_of_ascii(ch));
}

kbd_decoded decode_escape(const std::uint8_t* b, std::size_t size, bool at_end) {
    if (size < 2) return at_end ? key(1, 27, SCAN_ESCAPE) : need_more();
    // ESC [ alone at the end is Alt and the bracket key. Without the size test decode_csi would
    // read it as Escape and a typed '['.
    if (b[1] == '[') return size == 2 && at_end ? alt_key('[') : decode_csi(b, size, at_end);
    if (b[1] == 'O') return decode_ss3(b, size, at_end);
    if ((b[1] >= 0x20 && b[1] < 0x7F) || b[1] == 0x7F || b[1] == 0x08 || b[1] == '\r' ||
        b[1] == '\t')
        return alt_key(b[1]);
    return key(1, 27, SCAN_ESCAPE);  // Escape, then whatever follows on its own
}

kbd_decoded decode_utf8(const std::uint8_t* b, std::size_t size, bool at_end) {
    const std::uint8_t lead = b[0];
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4) return key(1, '?', 0);
    char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= size) return at_end ? key(1, '?', 0) : need_more();
        // Only the lead is dropped, so the byte that broke the sequence is read by itself: C3 41
        // gives '?' and then 'A'.
        if ((b[i] & 0xC0) != 0x80) return key(1, '?', 0);
        cp = (cp << 6) | (b[i] & 0x3F);
    }
    const int c = unicode_to_cp437(cp);
    return key(length, c < 0 ? '?' : static_cast<std::uint8_t>(c), 0);
}

}  // namespace

// Finds the character in either set of rows and adds its place to the row's first code: 'd' is at
// index 2 of the row from 0x1E, so 0x20.
std::uint8_t kbd_scan_of_ascii(std::uint8_t ch) {
    static constexpr const char* rows[] = {
        // scan codes from 0x02 on: the number row, then the letter rows
        "1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    // Each string must be as long as its partner in rows, since one index walks both and only rows
    // is tested for the end.
    static constexpr const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                              "|ZXCVBNM<>?"};
    static constexpr std::uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    if (ch == ' ') return 0x39;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == ch || shifted[r][i] == ch) return static_cast<std::uint8_t>(first[r] + i);
    return 0;
}

kbd_decoded kbd_decode(const std::uint8_t* b, std::size_t size, bool at_end) {
    if (size == 0) return need_more();
    const std::uint8_t c = b[0];
    switch (c) {
        case 0x1B: return decode_escape(b, size, at_end);
        // These cases must come before the Ctrl-letter rule below, which would otherwise take
        // Return as Ctrl-M and Tab as Ctrl-I.
        case '\r': return key(1, 13, SCAN_RETURN);
        case '\n': return key(1, 10, SCAN_RETURN);  // Ctrl-Return
        case '\t': return key(1, 9, SCAN_TAB);
        case 0x08: case 0x7F: return key(1, 8, SCAN_BACKSPACE);
        case 0x00: return key(1, 0, 0x03);  // Ctrl-@
        default: break;
    }
    // Maps the code back to its letter: 3 becomes 'c', whose scan code is 0x2E.
    if (c < 0x1B) return key(1, c, kbd_scan_of_ascii(static_cast<std::uint8_t>('a' + c - 1)));
    if (c < 0x20) return key(1, c, 0);
    if (c < 0x80) return key(1, c, kbd_scan_of_ascii(c));
    return decode_utf8(b, size, at_end);
}
