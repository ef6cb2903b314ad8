/*
 * Turns a header record from the stream into a catalog line in two steps. read_catalog_entry takes
 * the fields out of the record, and entry_catalog_line joins them with the disk's digits and
 * offset. The record must stay in memory while the entry is in use.
 */
#include "common/catalog_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/format.h"

bool read_catalog_entry(const std::uint8_t* header_record, catalog_entry& entry) {
    const int length = record::payload_length(header_record);
    // Tested before any field is read, and it keeps room below from going negative.
    if (length < ENTRY_HEADER_SIZE) return false;
    const std::uint8_t* head = record::payload(header_record);
    const std::size_t room = static_cast<std::size_t>(length - ENTRY_HEADER_SIZE);
    // The smaller of the stated length and the bytes really present bounds the search for the
    // zero.
    const std::size_t limit = std::min<std::size_t>(room, entry::name_length(head));
    const char* name = entry::name(head);
    const void* zero = std::memchr(name, 0, limit);
    const std::size_t name_size =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - name) : limit;
    entry.name = std::string_view(name, name_size);
    entry.size = entry::size(head);
    entry.date = entry::date(head);
    entry.time = entry::time(head);
    entry.type = record::type(header_record);
    return true;
}

catalog_line entry_catalog_line(const catalog_entry& entry, const char* disk_digits,
                                std::uint32_t disk_offset) {
    catalog_line line;
    // Copies exactly the size of disk_text, so disk_digits must have that many bytes.
    std::memcpy(line.disk_text, disk_digits, sizeof line.disk_text);
    line.type = entry.type;
    line.date = entry.date;
    line.time = entry.time;
    line.size = entry.size;
    line.disk_offset = disk_offset;
    line.name = entry.name;
    return line;
}
