// zarnview: shows the catalog file ZARNSAV.DIR of the current directory as a
// scrolling list, with jumps between directories, disks and backup sets and
// a search of the names.
#pragma once

#include <string>
#include <vector>

#include "browse/catalog_load.h"

namespace browse {

constexpr const char* CATALOG_NAME = "ZARNSAV.DIR";
constexpr int SEARCH_TEXT_LENGTH = 64;
constexpr unsigned char LIST_COLOUR = 0x17;

extern const char* const LIST_TITLE;
extern const char* const KEY_LABELS;

struct browser {
    catalog_records catalog;
    std::string search_text;  // upper case, kept from one search to the next
};

// The help box's lines, the banner first.
std::vector<std::string> help_lines();

// The list's key handler: a record to go to or a list handler result.
int browse_key(browser& state, int key, int current);

// Uppercases keys below 127 as they are typed into the search window.
int search_key_filter(int key, int position);

// The program; the browser always returns 0, the text form (/T) 1 when the
// catalog cannot be read.
int browse_main(int argc, char** argv);

}  // namespace browse
