/*
 * Scrambles passwords with a key and substitute byte held in one setting for the whole process.
 * The two-argument scramble fetches that setting, built on first use from the environment text
 * laid over the built-in default, and hands it to the three-argument one. Parsing fills a local
 * copy, so a rejected text leaves the caller's setting as it was.
 */
#include "common/password.h"

#include <cstdlib>

const password_setting DEFAULT_PASSWORD_SETTING = {
    {0x5A, 0xC3, 0x17, 0x8E, 0x64, 0xB9, 0x2D, 0xF0}, 0x7F};

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex_byte(const char* text, std::uint8_t* byte) {
    const int high = hex_value(text[0]);
    // The zero byte is no hex digit, so a text that ends early fails here before text[1] is read.
    if (high < 0) return false;
    const int low = hex_value(text[1]);
    if (low < 0) return false;
    *byte = static_cast<std::uint8_t>(high * 16 + low);
    return true;
}

password_setting setting_from_environment() {
    password_setting setting = DEFAULT_PASSWORD_SETTING;
    if (const char* text = std::getenv(PASSWORD_KEY_VARIABLE); text != nullptr)
        parse_password_setting(text, &setting);
    return setting;
}

}  // namespace

bool parse_password_setting(const char* text, password_setting* setting) {
    password_setting parsed = DEFAULT_PASSWORD_SETTING;
    const char* p = text;
    for (std::size_t i = 0; i < PASSWORD_KEY_SIZE; ++i, p += 2)
        if (!parse_hex_byte(p, &parsed.key[i])) return false;
    if (*p == ':') {
        if (!parse_hex_byte(p + 1, &parsed.substitute) || parsed.substitute == 0) return false;
        p += 3;
    }
    if (*p != '\0') return false;
    *setting = parsed;
    return true;
}

const password_setting& current_password_setting() {
    static const password_setting setting = setting_from_environment();
    return setting;
}

std::size_t password_scramble(const char* text, std::uint8_t* out, const password_setting& setting) {
    std::size_t n = 0;
    for (; n < PASSWORD_MAX && text[n] != '\0'; ++n) {
        char c = text[n];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const auto scrambled = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ setting.key[n]);
        // A character equal to its key byte gives zero, such as 'A' (0x41) against 0x41; stored as
        // it is, it would end the scrambled text early.
        out[n] = scrambled != 0 ? scrambled : setting.substitute;
    }
    out[n] = 0;
    return n;
}

std::size_t password_scramble(const char* text, std::uint8_t* out) {
    return password_scramble(text, out, current_password_setting());
}
