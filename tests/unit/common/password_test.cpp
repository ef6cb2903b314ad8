/*
 * Checks the password scrambling and the parsing of its setting. password_scramble folds a to z to
 * upper case, xors up to eight characters with the key bytes at the same positions, and puts the
 * substitute wherever the result is zero, because a zero would end the scrambled text early.
 * parse_password_setting fills that key and substitute from hex text.
 */
#include "common/password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PasswordScramble, UpperCasesXorsAndStaysZeroTerminated) {
    const password_setting setting = {{1, 2, 3, 4, 5, 6, 7, 8}, 0x99};
    std::uint8_t out[PASSWORD_MAX + 1];
    // The filler makes sure that the zero found at out[4] was written by the call.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(password_scramble("abZ9", out, setting), 4u);
    EXPECT_EQ(out[0], 'A' ^ 1);
    EXPECT_EQ(out[1], 'B' ^ 2);
    EXPECT_EQ(out[2], 'Z' ^ 3);
    EXPECT_EQ(out[3], '9' ^ 4);
    EXPECT_EQ(out[4], 0);
    // "abc" and "ABC" scramble alike; other bytes are not folded.
    std::uint8_t lower[PASSWORD_MAX + 1], upper[PASSWORD_MAX + 1];
    password_scramble("abc\x81", lower, setting);
    password_scramble("ABC\x81", upper, setting);
    // Five bytes: the four scrambled characters and the closing zero.
    EXPECT_EQ(0, std::memcmp(lower, upper, 5));
    EXPECT_EQ(lower[3], 0x81 ^ 4);
}

TEST(PasswordScramble, OnlyTheFirstEightCharactersCount) {
    const password_setting& setting = DEFAULT_PASSWORD_SETTING;
    std::uint8_t long_one[PASSWORD_MAX + 1], eight[PASSWORD_MAX + 1];
    EXPECT_EQ(password_scramble("abcdefghijkl", long_one, setting), 8u);
    EXPECT_EQ(password_scramble("ABCDEFGH", eight, setting), 8u);
    EXPECT_EQ(0, std::memcmp(long_one, eight, sizeof eight));
    EXPECT_EQ(long_one[8], 0);
    EXPECT_EQ(password_scramble("", eight, setting), 0u);
    EXPECT_EQ(eight[0], 0);
}

TEST(PasswordScramble, ZeroResultBecomesTheSubstitute) {
    // The first three key bytes equal the folded characters A, B and 1, so the xor gives zero
    // three times and 0x5C takes its place.
    const password_setting setting = {{'A', 'B', 0x31, 4, 5, 6, 7, 8}, 0x5C};
    std::uint8_t out[PASSWORD_MAX + 1];
    ASSERT_EQ(password_scramble("ab1", out, setting), 3u);
    EXPECT_EQ(out[0], 0x5C);
    EXPECT_EQ(out[1], 0x5C);
    EXPECT_EQ(out[2], 0x5C);
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(out)), 3u);
}

// Whatever the character, no scrambled byte is zero, so the scrambled text
// keeps its length; the key's own byte is the one that needs the substitute.
TEST(PasswordScramble, NoCharacterScramblesToZeroWithTheDefaultKey) {
    const password_setting& setting = DEFAULT_PASSWORD_SETTING;
    // A zero substitute would itself cut the text, the very thing it is there to prevent.
    ASSERT_NE(setting.substitute, 0);
    for (std::size_t i = 0; i < PASSWORD_KEY_SIZE; ++i) {
        EXPECT_NE(setting.key[i], 0) << i;
        for (int c = 1; c < 256; ++c) {
            // Eight characters fill the whole length, and c replaces the one at position i. c
            // starts at 1 because a zero would end the text.
            char text[PASSWORD_MAX + 1] = "AAAAAAAA";
            text[i] = static_cast<char>(c);
            std::uint8_t out[PASSWORD_MAX + 1];
            ASSERT_EQ(password_scramble(text, out, setting), PASSWORD_MAX);
            ASSERT_EQ(std::strlen(reinterpret_cast<char*>(out)), PASSWORD_MAX) << i << " " << c;
            // Lower-case letters are left out because they meet the key as upper case, so c equal
            // to the key byte gives no zero for them.
            const bool folded = c >= 'a' && c <= 'z';
            if (!folded && c == setting.key[i]) {
                EXPECT_EQ(out[i], setting.substitute) << i;
            }
        }
    }
}

struct setting_case {
    const char* text;
    bool valid;
    std::uint8_t key0, key7, substitute;
};

TEST(PasswordSetting, ParseTable) {
    const std::uint8_t d0 = DEFAULT_PASSWORD_SETTING.key[0], d7 = DEFAULT_PASSWORD_SETTING.key[7];
    const std::uint8_t ds = DEFAULT_PASSWORD_SETTING.substitute;
    const setting_case cases[] = {
        {"0102030405060708", true, 0x01, 0x08, ds},
        {"a1B2c3D4e5F6a7B8:3c", true, 0xA1, 0xB8, 0x3C},
        {"0102030405060708:00", false, d0, d7, ds},  // zero substitute
        {"01020304050607", false, d0, d7, ds},       // too short
        {"010203040506070809", false, d0, d7, ds},   // too long
        {"01020304050607xy", false, d0, d7, ds},
        {"0102030405060708:", false, d0, d7, ds},
        {"0102030405060708:3", false, d0, d7, ds},
        {"0102030405060708:3c4", false, d0, d7, ds},
        {"", false, d0, d7, ds},
    };
    for (const auto& c : cases) {
        // Starting from the default in each case shows that a rejected text leaves the checked
        // fields unchanged, and that a text without a colon part ends with the default substitute.
        password_setting setting = DEFAULT_PASSWORD_SETTING;
        EXPECT_EQ(parse_password_setting(c.text, &setting), c.valid) << c.text;
        EXPECT_EQ(setting.key[0], c.key0) << c.text;
        EXPECT_EQ(setting.key[7], c.key7) << c.text;
        EXPECT_EQ(setting.substitute, c.substitute) << c.text;
    }
}

}  // namespace
