// The archive file name of a disk, a 15-byte text such as "A:ZARNPACK.001":
// drive letter at index 0, the eight-character base at indexes 2 to 9, the
// disk number's three digits at indexes 11 to 13. Its last three characters
// are also the disk number text of prompts and catalog lines. Writers build
// it; readers test found file names against the base (a raw disk's volume
// header names its archive file too: medium/volume_header.h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t ARCHIVE_NAME_SIZE = 15;
constexpr std::size_t ARCHIVE_BASE_CHARS = 8;

// The first eight characters of text, or text padded with "_" to eight
// (case kept), into base (9 bytes, zero-terminated).
void set_archive_base(char* base, const char* text);

// Builds "D:BASEBASE.000" from a drive letter and an eight-character base.
void init_archive_name(char* archive_name, char drive_letter, const char* base);

// Puts the disk number's three digits (0 to 999) into the name.
void set_archive_name(char* archive_name, unsigned disk_number);

// True when a found file name is the base (in any case), a dot and exactly
// three digits.
bool is_archive_file_name(const char* name, const char* archive_base);
