/*
 * Checks the conversion between code page 437 bytes and UTF-8 in both directions, the glyph of
 * single bytes, and upper case. Text that has no place in the code page turns into question marks,
 * and a flag tells the caller whether anything was lost. Host file names go through a stricter
 * conversion that also refuses the backslash and control positions.
 */
#include "os2/codepage.h"

#include <gtest/gtest.h>

#include <string>

TEST(Codepage, RoundTripAllBytes) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    // Starts as false, so the call itself has to report success.
    bool lossless = false;
    std::string back = utf8_to_cp437(cp437_to_utf8(all), &lossless);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(back, all);
}

TEST(Codepage, KnownCharacters) {
    EXPECT_EQ(cp437_to_utf8("\x82t\x82"), "\xC3\xA9t\xC3\xA9");  // été
    EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB"), "╔═╗");
    EXPECT_EQ(std::string(cp437_glyph_utf8(0xB3)), "│");
    EXPECT_EQ(std::string(cp437_glyph_utf8(0xDB)), "█");
    EXPECT_EQ(std::string(cp437_glyph_utf8(0x01)), "☺");
    EXPECT_EQ(std::string(cp437_glyph_utf8(0x10)), "►");
    EXPECT_EQ(std::string(cp437_glyph_utf8(0x7F)), "⌂");
    EXPECT_EQ(std::string(cp437_glyph_utf8('A')), "A");
    EXPECT_EQ(std::string(cp437_glyph_utf8(0xE1)), "ß");
}

TEST(Codepage, UnrepresentableBecomesQuestionMark) {
    bool lossless = true;
    // The literal is split because "b" is a hex digit and would be read into the \xAC escape.
    EXPECT_EQ(utf8_to_cp437("a\xE2\x82\xAC" "b", &lossless), "a?b");  // euro sign
    EXPECT_FALSE(lossless);
    EXPECT_EQ(utf8_to_cp437("x\xFFy", &lossless), "x?y");  // invalid UTF-8
    EXPECT_FALSE(lossless);
    EXPECT_EQ(utf8_to_cp437("\xC3", &lossless), "?");  // truncated sequence
    EXPECT_EQ(host_name_to_cp437("a\\b", &lossless), "a?b");
    EXPECT_FALSE(lossless);
    EXPECT_EQ(host_name_to_cp437("tab\there", &lossless), "tab?here");
    EXPECT_EQ(host_name_to_cp437("\xE2\x98\xBA", &lossless), "?");  // smiley is a control position
    EXPECT_EQ(host_name_to_cp437("R\xC3\xA9sum\xC3\xA9.txt", &lossless), "R\x82sum\x82.txt");
    // Earlier calls left the flag false, so this shows that a clean conversion sets it back to
    // true.
    EXPECT_TRUE(lossless);
}

TEST(Codepage, Upper) {
    EXPECT_EQ(cp437_upper('a'), 'A');
    EXPECT_EQ(cp437_upper(0x82), 0x90);
    EXPECT_EQ(cp437_upper('1'), '1');
}
