/*
 * Checks the listing text of a catalog entry: entry_text_line lays out disk number, size, date,
 * type and name, and entry_date_text gives a date and time in a fixed width.
 */
#include <gtest/gtest.h>

#include "common/entry_text.h"
#include "common/format.h"
#include "os2/os2.h"

namespace {

// disk must hold at least three characters; they are copied without a closing zero. The one date
// and time for all entries lets the expected lines differ in the other columns alone.
catalog_line entry(const char* disk, std::uint8_t type, std::uint32_t size, std::string_view name) {
    catalog_line line;
    line.disk_text[0] = disk[0];
    line.disk_text[1] = disk[1];
    line.disk_text[2] = disk[2];
    line.type = type;
    line.date = make_fdate(2024, 3, 7);
    line.time = make_ftime(9, 5, 4);
    line.size = size;
    line.disk_offset = 12345;  // never shown
    line.name = name;
    return line;
}

// One line per entry: fixed fields, then the whole name, which may hold
// blanks and run past any screen width.
TEST(EntryTextLine, FieldsAndWholeNames) {
    const std::string long_name = "C:\\DOCS\\" + std::string(200, 'n') + " with blanks.txt";
    // The size is right-aligned in ten columns, which 4294967295 fills completely. A type that is
    // not known, such as q, shows a question mark instead of a letter.
    const struct {
        catalog_line line;
        std::string text;
    } cases[] = {
        {entry("001", REC_STORED, 7, "C:\\A.TXT"), "001          7 2024-03-07 09:05:04 -s C:\\A.TXT"},
        {entry("012", REC_DIR, 0, "C:\\DOCS"), "012          0 2024-03-07 09:05:04 d- C:\\DOCS"},
        {entry("003", REC_DIR_EA, 0, "C:"), "003          0 2024-03-07 09:05:04 d- C:"},
        {entry("001", REC_EMPTY_FILE, 0, "C:\\E"), "001          0 2024-03-07 09:05:04 -- C:\\E"},
        {entry("001", REC_PACKED, 1, "C:\\P"), "001          1 2024-03-07 09:05:04 -p C:\\P"},
        {entry("001", REC_COMPRESSED, 2, "C:\\C"), "001          2 2024-03-07 09:05:04 -c C:\\C"},
        {entry("001", REC_PACKED_COMPRESSED, 3, "C:\\B"), "001          3 2024-03-07 09:05:04 -b C:\\B"},
        {entry("999", 'q', 0xFFFFFFFFu, "C:\\BIG"), "999 4294967295 2024-03-07 09:05:04 -? C:\\BIG"},
        {entry("001", REC_STORED, 5, long_name), "001          5 2024-03-07 09:05:04 -s " + long_name},
    };
    for (const auto& c : cases) EXPECT_EQ(entry_text_line(c.line), c.text);
}

TEST(EntryDateText, EvenSecondsAndTheWholeRange) {
    EXPECT_EQ(entry_date_text(make_fdate(1980, 1, 1), make_ftime(0, 0, 0)), "1980-01-01 00:00:00");
    EXPECT_EQ(entry_date_text(make_fdate(2107, 12, 31), make_ftime(23, 59, 59)), "2107-12-31 23:59:58");
    // All bits set give year 1980 + 127 = 2107, month 15 and day 31.
    EXPECT_EQ(entry_date_text(0xFFFF, 0xFFFF), "2107-15-31 31:63:62");  // damaged: still one width
}

}  // namespace
