// Key decoding: what the terminal sends for each key becomes the OS/2
// character and scan code that the programs test for.
#include <gtest/gtest.h>

#include <string>

#include "os2/console/kbd_decode.h"

namespace {

// A zero ch marks a key known by its scan code alone, such as F1 or Up. A zero scan marks a
// character decoded from UTF-8, or its '?' substitute, for which no key position is given.
struct key_case {
    const char* name;
    std::string bytes;
    std::uint8_t ch;
    std::uint8_t scan;
};

// With at_end false the decoder may ask for more bytes; with true it has to settle for what is
// there.
kbd_decoded decode(const std::string& bytes, bool at_end) {
    return kbd_decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), at_end);
}

// Two tests share this table: each entry must decode whole with at_end false, and each shorter
// beginning of it must ask for more. A lone Escape therefore cannot be listed here. In the CSI
// sequences the number after the semicolon is the modifier: 2 Shift, 3 Alt, 5 Ctrl. Literals such
// as "\x1b" "f" are split because the next character is a hex digit.
const key_case KEYS[] = {
    {"Return", "\r", 13, 0x1C},
    {"Ctrl-Return (line feed)", "\n", 10, 0x1C},
    {"Backspace as DEL", "\x7f", 8, 0x0E},
    {"Backspace as BS", "\x08", 8, 0x0E},
    {"Tab", "\t", 9, 0x0F},
    {"Shift-Tab", "\x1b[Z", 0, 0x0F},
    {"letter a", "a", 'a', 0x1E},
    {"letter D", "D", 'D', 0x20},
    {"digit 7", "7", '7', 0x08},
    {"space", " ", ' ', 0x39},
    {"Ctrl-A", "\x01", 1, 0x1E},
    {"F1 (SS3)", "\x1bOP", 0, 0x3B},
    {"F4 (SS3)", "\x1bOS", 0, 0x3E},
    {"F1 (Linux console)", "\x1b[[A", 0, 0x3B},
    {"F5", "\x1b[15~", 0, 0x3F},
    {"F6", "\x1b[17~", 0, 0x40},
    {"F10", "\x1b[21~", 0, 0x44},
    {"F11", "\x1b[23~", 0, 0x85},
    {"F12", "\x1b[24~", 0, 0x86},
    {"Shift-F1", "\x1b[1;2P", 0, 0x54},
    {"Ctrl-F5", "\x1b[15;5~", 0, 0x62},
    {"Alt-F12", "\x1b[24;3~", 0, 0x8C},
    {"Up", "\x1b[A", 0, 0x48},
    {"Down", "\x1b[B", 0, 0x50},
    {"Right", "\x1b[C", 0, 0x4D},
    {"Left", "\x1b[D", 0, 0x4B},
    {"Up (application mode)", "\x1bOA", 0, 0x48},
    {"Home", "\x1b[H", 0, 0x47},
    {"End", "\x1b[F", 0, 0x4F},
    {"Home (tilde 1)", "\x1b[1~", 0, 0x47},
    {"End (tilde 4)", "\x1b[4~", 0, 0x4F},
    {"Home (tilde 7)", "\x1b[7~", 0, 0x47},
    {"End (SS3)", "\x1bOF", 0, 0x4F},
    {"Insert", "\x1b[2~", 0, 0x52},
    {"Delete", "\x1b[3~", 0, 0x53},
    {"PgUp", "\x1b[5~", 0, 0x49},
    {"PgDn", "\x1b[6~", 0, 0x51},
    {"Ctrl-Left", "\x1b[1;5D", 0, 0x73},
    {"Ctrl-Right", "\x1b[1;5C", 0, 0x74},
    {"Ctrl-Home", "\x1b[1;5H", 0, 0x77},
    {"Ctrl-End", "\x1b[1;5F", 0, 0x75},
    {"Ctrl-PgDn", "\x1b[6;5~", 0, 0x76},
    {"Alt-Up", "\x1b[1;3A", 0, 0x98},
    {"Shift-Up is Up", "\x1b[1;2A", 0, 0x48},
    {"Alt-F", "\x1b" "f", 0, 0x21},
    {"Alt-N", "\x1bn", 0, 0x31},
    {"Alt-P", "\x1bp", 0, 0x19},
    {"Alt-Shift-P", "\x1bP", 0, 0x19},
    {"Alt-1", "\x1b" "1", 0, 0x78},
    {"UTF-8 e acute", "\xc3\xa9", 0x82, 0},
    {"UTF-8 box corner", "\xe2\x95\x94", 201, 0},
    {"UTF-8 not in the code page", "\xe2\x82\xac", '?', 0},
    {"broken UTF-8 byte", "\xff", '?', 0},
};

TEST(KbdDecode, EachKeyGivesItsCharacterAndScanCode) {
    for (const auto& k : KEYS) {
        const auto d = decode(k.bytes, false);
        ASSERT_EQ(d.status, kbd_decode_status::key) << k.name;
        EXPECT_EQ(d.consumed, k.bytes.size()) << k.name;
        EXPECT_EQ(d.ch, k.ch) << k.name;
        EXPECT_EQ(d.scan, k.scan) << k.name;
    }
}

TEST(KbdDecode, EveryPrefixOfASequenceWaitsForMore) {
    for (const auto& k : KEYS) {
        // Single-byte keys have no shorter beginning and skip this loop; F5, with five bytes, is
        // tried at lengths 1 to 4.
        for (std::size_t n = 1; n < k.bytes.size(); ++n) {
            const auto d = decode(k.bytes.substr(0, n), false);
            EXPECT_EQ(d.status, kbd_decode_status::need_more) << k.name << " prefix " << n;
        }
    }
}

// The consumed count is given apart from the bytes because a cut sequence need not be used up:
// "\x1b[1;5" gives Escape for one byte and leaves the other four to be read next.
struct cut_case {
    const char* name;
    std::string bytes;
    std::size_t consumed;
    std::uint8_t ch;
    std::uint8_t scan;
};

TEST(KbdDecode, SequencesCutShortAreReadAsTheyStand) {
    const cut_case cases[] = {
        {"lone Escape", "\x1b", 1, 27, 0x01},
        {"Escape O is Alt-O", "\x1bO", 2, 0, 0x18},
        {"Escape [ is Alt-[", "\x1b[", 2, 0, 0x1A},
        {"unfinished CSI gives Escape", "\x1b[1;5", 1, 27, 0x01},
        {"cut UTF-8", "\xc3", 1, '?', 0},
    };
    for (const auto& c : cases) {
        const auto d = decode(c.bytes, true);
        ASSERT_EQ(d.status, kbd_decode_status::key) << c.name;
        EXPECT_EQ(d.consumed, c.consumed) << c.name;
        EXPECT_EQ(d.ch, c.ch) << c.name;
        EXPECT_EQ(d.scan, c.scan) << c.name;
    }
}

// The position moves through 0, 3, 4, 5 and 8. At 4 an Escape is followed by another Escape, so
// the first is a key of its own and the second opens the Down sequence.
TEST(KbdDecode, KeysFollowingEachOtherAreTakenOneAtATime) {
    const std::string bytes = "\x1b[Ay\x1b\x1b[B";
    std::size_t at = 0;
    std::vector<std::pair<int, int>> keys;
    while (at < bytes.size()) {
        const auto d = decode(bytes.substr(at), true);
        // The loop advances by the consumed count, so a request for more bytes ends the test here
        // instead of being retried on the same input.
        ASSERT_NE(d.status, kbd_decode_status::need_more);
        if (d.status == kbd_decode_status::key) keys.emplace_back(d.ch, d.scan);
        at += d.consumed;
    }
    const std::vector<std::pair<int, int>> expected = {{0, 0x48}, {'y', 0x15}, {27, 1}, {0, 0x50}};
    EXPECT_EQ(keys, expected);
}

// The whole sequence must be consumed, or its tail would be taken for typed characters, such as an
// "I" after the first one.
TEST(KbdDecode, SequencesThatAreNoKeyAreSkippedWhole) {
    for (std::string bytes : {std::string("\x1b[I"), std::string("\x1b[99~"),
                              std::string("\x1b[?1;2c")}) {
        const auto d = decode(bytes, false);
        // The message leaves out the Escape byte so that a failure does not send a live sequence
        // to the terminal.
        EXPECT_EQ(d.status, kbd_decode_status::skipped) << bytes.substr(1);
        EXPECT_EQ(d.consumed, bytes.size()) << bytes.substr(1);
    }
}

}  // namespace
