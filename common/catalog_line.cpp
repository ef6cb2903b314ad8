/*
 * Converts one catalog line between its struct and its bytes. The encoder and the decoder use the
 * same fixed offsets, and the name after them has no stored length, so its end is found by the
 * first CR. That is why the encoder lets no CR into a name and the decoder searches for one.
 */
#include "common/catalog_line.h"

#include <cstring>

#include "os2/byte_fields.h"

void disk_number_text(unsigned disk_number, char out[3]) {
    // The remainder keeps the hundreds to one digit, so 1234 becomes "234". No terminating zero is
    // written.
    const unsigned n = disk_number % 1000;
    out[0] = static_cast<char>('0' + n / 100);
    out[1] = static_cast<char>('0' + (n / 10) % 10);
    out[2] = static_cast<char>('0' + n % 10);
}

catalog_line make_set_line(std::uint16_t stamp_date, std::uint16_t stamp_time,
                           std::uint32_t disk_offset) {
    catalog_line line;
    line.date = stamp_date;
    line.time = stamp_time;
    line.disk_offset = disk_offset;
    return line;
}

bool is_set_line(const catalog_line& line) {
    // Three characters are compared because disk_text has no terminating zero.
    return std::memcmp(line.disk_text, "000", 3) == 0 && line.type == 0;
}

bool is_set_line(const std::uint8_t* bytes, std::size_t available) {
    // The fourth byte compared is the literal's zero, which falls on the type byte, so this agrees
    // with the struct test.
    return available >= 4 && std::memcmp(bytes, "000", 4) == 0;
}

std::size_t catalog_line_size(const catalog_line& line) {
    return CATALOG_FIXED_SIZE + line.name.size() + CATALOG_END_SIZE;
}

std::size_t encode_catalog_line(const catalog_line& line, std::uint8_t* out, std::size_t capacity) {
    const std::size_t length = catalog_line_size(line);
    if (capacity < length) return 0;
    std::memcpy(out, line.disk_text, 3);
    out[3] = line.type;
    put_u16(out + 4, line.date);
    put_u16(out + 6, line.time);
    put_u32(out + 8, line.size);
    put_u32(out + 12, line.disk_offset);
    std::uint8_t* name = out + CATALOG_FIXED_SIZE;
    for (std::size_t i = 0; i < line.name.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(line.name[i]);
        name[i] = c == CATALOG_CR ? static_cast<std::uint8_t>('?') : c;
    }
    // A 5-byte name gives length 23, with CR at 21 and LF at 22.
    out[length - 2] = CATALOG_CR;
    out[length - 1] = CATALOG_LF;
    return length;
}

catalog_decode decode_catalog_line(const std::uint8_t* bytes, std::size_t available,
                                   catalog_line* line, std::size_t* length) {
    // This minimum of 18 bytes also keeps the subtraction below from wrapping.
    if (available < CATALOG_SET_LINE_SIZE) return catalog_decode::incomplete;
    const auto* name = bytes + CATALOG_FIXED_SIZE;
    const std::size_t rest = available - CATALOG_FIXED_SIZE;
    // The search skips the fixed fields, since binary values there may contain 13, as a size of 13
    // does.
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(name, CATALOG_CR, rest));
    // The byte after CR (LF) must be there as well.
    if (cr == nullptr || cr + 1 >= bytes + available) return catalog_decode::incomplete;
    std::memcpy(line->disk_text, bytes, 3);
    line->type = bytes[3];
    line->date = get_u16(bytes + 4);
    line->time = get_u16(bytes + 6);
    line->size = get_u32(bytes + 8);
    line->disk_offset = get_u32(bytes + 12);
    line->name = std::string_view(reinterpret_cast<const char*>(name), static_cast<std::size_t>(cr - name));
    *length = static_cast<std::size_t>(cr - bytes) + CATALOG_END_SIZE;
    return catalog_decode::complete;
}
