/*
 * Formats a catalog line as one line of listing text, with the date and kind helpers supplying two
 * of its columns.
 */
#include "common/entry_text.h"

#include <cstdio>

#include "common/format.h"

std::string entry_date_text(std::uint16_t fdate, std::uint16_t ftime) {
    char text[32];
    // The masks bound each field, so the text is always 19 characters.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (fdate >> 9),
                  (fdate >> 5) & 0x0Fu, fdate & 0x1Fu, static_cast<unsigned>(ftime >> 11),
                  (ftime >> 5) & 0x3Fu, (ftime & 0x1Fu) * 2);
    return text;
}

std::string entry_kind_text(std::uint8_t record_type) {
    switch (record_type) {
        case REC_DIR:
        case REC_DIR_EA: return "d-";
        case REC_EMPTY_FILE: return "--";
        case REC_STORED: return "-s";
        case REC_PACKED: return "-p";
        case REC_COMPRESSED: return "-c";
        case REC_PACKED_COMPRESSED: return "-b";
        default: return "-?";
    }
}

std::string entry_text_line(const catalog_line& line) {
    char head[64];
    // The precision in %.3s stops the read at the end of disk_text, which has no terminating zero.
    std::snprintf(head, sizeof head, "%.3s %10lu %s %s ", line.disk_text,
                  static_cast<unsigned long>(line.size), entry_date_text(line.date, line.time).c_str(),
                  entry_kind_text(line.type).c_str());
    std::string text = head;
    // Appended by length, outside the fixed buffer, because the name is unterminated and may be
    // long.
    text.append(line.name.data(), line.name.size());
    return text;
}
