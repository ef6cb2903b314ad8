// The catalog line of an entry. The backup program makes it as a header
// record enters the stream, the lister as it reads one back; both make it
// here, so that a rebuilt catalog holds the same bytes as the first one.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/catalog_line.h"

// What a header record tells the catalog.
struct catalog_entry {
    std::string_view name;  // without its terminating zero; points into the record
    std::uint32_t size = 0;
    std::uint16_t date = 0;  // FDATE
    std::uint16_t time = 0;  // FTIME
    std::uint8_t type = 0;   // record type of the header record
};

// The entry a header record describes; false when the payload is too short
// to hold an entry header. The name stops at its zero byte and never runs
// past the payload, whatever a damaged name_length says.
bool read_catalog_entry(const std::uint8_t* header_record, catalog_entry& entry);

// The entry's line: disk_digits are the three digits of the disk the header
// record is on, disk_offset the stream bytes the writer or reader counts on
// that disk when the record is met.
catalog_line entry_catalog_line(const catalog_entry& entry, const char* disk_digits,
                                std::uint32_t disk_offset);
