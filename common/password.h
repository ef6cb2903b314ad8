// The password scramble shared by the backup and the restore program: at
// most 8 characters, a-z upper-cased, each XORed with the byte at the same
// position of an 8-byte key; a result of zero becomes the substitute byte,
// so the scrambled text stays zero-terminated. The password record on every
// disk carries the scrambled bytes and a zero.
//
// Key and substitute byte are one setting of the suite: built in, or taken
// once from the environment variable ZARN_PASSWORD_KEY as 16 hex digits
// (the key), optionally followed by ":" and 2 hex digits (the substitute
// byte, not 00). A malformed value is ignored in favour of the built-in one.
// Both programs of a site must run with the same setting.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t PASSWORD_MAX = 8;
constexpr std::size_t PASSWORD_KEY_SIZE = 8;
constexpr const char* PASSWORD_KEY_VARIABLE = "ZARN_PASSWORD_KEY";

struct password_setting {
    std::uint8_t key[PASSWORD_KEY_SIZE];
    std::uint8_t substitute;  // never 0
};

// The built-in setting.
extern const password_setting DEFAULT_PASSWORD_SETTING;

// Parses a ZARN_PASSWORD_KEY value. False (and *setting unchanged) when it
// is malformed or names a zero substitute byte.
bool parse_password_setting(const char* text, password_setting* setting);

// The setting in force: read once from the environment on first use.
const password_setting& current_password_setting();

// Scrambles the first PASSWORD_MAX characters of text into out, which must
// hold PASSWORD_MAX + 1 bytes and is zero-terminated. Returns the length.
std::size_t password_scramble(const char* text, std::uint8_t* out, const password_setting& setting);
std::size_t password_scramble(const char* text, std::uint8_t* out);
