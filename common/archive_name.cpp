/*
 * Builds a disk's archive file name in a fixed buffer and tests found names against its base.
 * init_archive_name must run first, as set_archive_name replaces only the digits.
 */
#include "common/archive_name.h"

#include <cstring>

#include "common/catalog_line.h"

void set_archive_base(char* base, const char* text) {
    std::size_t i = 0;
    for (; i < 8 && text[i] != '\0'; ++i) base[i] = text[i];
    // "ZARN" becomes "ZARN____".
    for (; i < 8; ++i) base[i] = '_';
    base[8] = '\0';
}

void init_archive_name(char* archive_name, char drive_letter, const char* base) {
    archive_name[0] = drive_letter;
    archive_name[1] = ':';
    set_archive_base(archive_name + 2, base);  // writes indexes 2 to 10 (zero at 10)
    archive_name[10] = '.';
    // Four bytes, so the terminating zero is copied too.
    std::memcpy(archive_name + 11, "000", 4);
}

void set_archive_name(char* archive_name, unsigned disk_number) {
    disk_number_text(disk_number, archive_name + 11);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_archive_file_name(const char* name, const char* archive_base) {
    const std::size_t base_length = std::strlen(archive_base);
    // The four extra characters are the dot and three digits; this also keeps the reads from ext
    // inside the name.
    if (std::strlen(name) != base_length + 4) return false;
    for (std::size_t i = 0; i < base_length; ++i)
        if (upper(name[i]) != upper(archive_base[i])) return false;
    const char* ext = name + base_length;
    return ext[0] == '.' && is_digit(ext[1]) && is_digit(ext[2]) && is_digit(ext[3]);
}
