// The archive file name of the current disk, a 15-byte text such as
// "A:ZARNPACK.001": drive letter at index 0, the eight-character base at
// indexes 2 to 9, the disk number's three digits at indexes 11 to 13. Its
// last three characters are also the disk number text of prompts and catalog
// lines.
#pragma once

#include <cstddef>

constexpr std::size_t ARCHIVE_NAME_SIZE = 15;

// The first eight characters of text, or text padded with "_" to eight
// (case kept), into base (9 bytes, zero-terminated).
void set_archive_base(char* base, const char* text);

// Builds "D:BASEBASE.000" from a drive letter and an eight-character base.
void init_archive_name(char* archive_name, char drive_letter, const char* base);

// Puts the disk number's three digits (0 to 999) into the name.
void set_archive_name(char* archive_name, unsigned disk_number);
