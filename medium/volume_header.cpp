/*
 * Carries the header between its struct and the bytes of a sector, and tests the name it holds.
 * Fields are placed and fetched through the volume helpers, so this code holds no offsets except
 * the name's.
 */
#include "medium/volume_header.h"

#include <algorithm>
#include <cstring>

#include "common/archive_name.h"

namespace medium {

void set_volume_name(volume_header& header, const char* file_name) {
    // A longer name loses its tail, which keeps one zero inside the field.
    const std::size_t length = std::min<std::size_t>(std::strlen(file_name), volume::NAME_SIZE - 1);
    std::memset(header.name, 0, sizeof header.name);
    std::memcpy(header.name, file_name, length);
}

void build_volume_header(std::uint8_t* sector, std::uint16_t bytes_per_sector, const volume_header& header) {
    // Clearing first also ends the name, as its zero is not copied below.
    std::memset(sector, 0, bytes_per_sector);
    volume::set_marker(sector, header.marker);
    volume::put_stamp(sector, header.stamp.date, header.stamp.time);
    const std::size_t length = std::min<std::size_t>(std::strlen(header.name), volume::NAME_SIZE - 1);
    std::memcpy(sector + volume::NAME_OFFSET, header.name, length);
    volume::set_stream_bytes(sector, header.stream_bytes);
    volume::set_block_size(sector, header.block_size);
}

volume_header parse_volume_header(const std::uint8_t* sector) {
    volume_header header;
    header.marker = volume::marker(sector);
    header.stamp = {.date = volume::stamp_date(sector), .time = volume::stamp_time(sector)};
    std::memcpy(header.name, volume::name(sector), volume::NAME_SIZE);
    // The field on disk may lack a zero; the struct's extra byte takes one.
    header.name[volume::NAME_SIZE] = 0;
    header.stream_bytes = volume::stream_bytes(sector);
    header.block_size = volume::block_size(sector);
    return header;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool names_base(const volume_header& header, const char* archive_base) {
    return std::memcmp(header.name, archive_base, ARCHIVE_BASE_CHARS) == 0 && header.name[ARCHIVE_BASE_CHARS] == '.';
}

bool names_disk(const volume_header& header) {
    const char* digits = disk_digits(header);
    // In "ZARNPACK.001" the digits are characters 9 to 11 and the zero is 12. Base and dot are not
    // checked here.
    return is_digit(digits[0]) && is_digit(digits[1]) && is_digit(digits[2]) && digits[3] == 0;
}

}  // namespace medium
