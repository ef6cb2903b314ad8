// One line of the catalog file ZARNSAV.DIR as bytes: 16 bytes of binary
// fixed fields (little-endian), the name without its zero byte, CR LF.
//
//   0  3 bytes  disk number text ("001"; "000" on a set line)
//   3  u8       record type of the entry's header record (0 on a set line)
//   4  u16      date (FDATE)      6  u16  time (FTIME)
//   8  u32      size              12 u32  disk offset
//   16 n bytes  name              16+n    CR LF
//
// Readers rely on: the name never holds CR, a line ends with CR and exactly
// one more byte, and a set line starts with the zero-terminated text "000".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr const char* CATALOG_FILE_NAME = "ZARNSAV.DIR";
constexpr std::size_t CATALOG_FIXED_SIZE = 16;
constexpr std::size_t CATALOG_END_SIZE = 2;
constexpr std::size_t CATALOG_SET_LINE_SIZE = CATALOG_FIXED_SIZE + CATALOG_END_SIZE;
constexpr std::uint8_t CATALOG_CR = 13;
constexpr std::uint8_t CATALOG_LF = 10;

struct catalog_line {
    char disk_text[3] = {'0', '0', '0'};
    std::uint8_t type = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint32_t size = 0;
    std::uint32_t disk_offset = 0;
    std::string_view name;  // without its zero byte; points into the caller's text
};

// The three digits of a disk number (0 to 999) with leading zeros.
void disk_number_text(unsigned disk_number, char out[3]);

// The set line that precedes a run's lines: "000", type 0, the set stamp,
// size 0, no name.
catalog_line make_set_line(std::uint16_t stamp_date, std::uint16_t stamp_time,
                           std::uint32_t disk_offset);
bool is_set_line(const catalog_line& line);
// On raw bytes: at least four bytes reading as the zero-terminated "000".
bool is_set_line(const std::uint8_t* bytes, std::size_t available);

std::size_t catalog_line_size(const catalog_line& line);

// Writes the line into out. Returns its length, or 0 when capacity is too
// small. A CR inside the name is written as "?", so that the line cannot
// end early for a reader.
std::size_t encode_catalog_line(const catalog_line& line, std::uint8_t* out, std::size_t capacity);

enum class catalog_decode { complete, incomplete };

// Reads the line at the start of bytes. complete: *line is filled (its name
// points into bytes) and *length is the line's length, end included.
// incomplete: the bytes end before the line does (a partial last line).
catalog_decode decode_catalog_line(const std::uint8_t* bytes, std::size_t available,
                                   catalog_line* line, std::size_t* length);
