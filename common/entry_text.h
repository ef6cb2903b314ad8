// One entry of a backup set as a line of text for scripts, the same from
// the lister (read from the disks) and the browser (read from the catalog):
//   disk size yyyy-mm-dd hh:mm:ss kind name
// The name is whole, in code page 437 as stored; the caller converts it.
#pragma once

#include <cstdint>
#include <string>

#include "common/catalog_line.h"

// "yyyy-mm-dd hh:mm:ss" of an FDATE and FTIME.
std::string entry_date_text(std::uint16_t fdate, std::uint16_t ftime);

// Two letters from the type of an entry's header record: "d" for a
// directory or "-" for a file, then how its first data record is kept:
// "s" stored, "p" packed, "c" compressed, "b" packed and compressed, "-"
// no data (a directory or an empty file).
std::string entry_kind_text(std::uint8_t record_type);

// The entry's line, without a line end.
std::string entry_text_line(const catalog_line& line);
