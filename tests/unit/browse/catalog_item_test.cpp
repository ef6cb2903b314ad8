// The list row of a catalog record.
#include <gtest/gtest.h>

#include "browse/catalog_item.h"
#include "catalog_builder.h"
#include "common/date_text.h"
#include "os2/os2.h"

using namespace browse;

namespace {
// Fills the text with blanks to the row width of 78; a longer text would be cut to it.
std::string padded(std::string text) {
    text.resize(78, ' ');
    return text;
}
}  // namespace

TEST(CatalogItem, DateText) {
    struct date_case {
        FDATE date;
        FTIME time;
        const char* text;
    };
    // The years 1980 and 2107 are the ends of what the 7-bit year field can hold, and the seconds
    // are even because a packed time counts in twos. Months 0, 13 and 15 fit the 4-bit field but
    // name no month. The question marks are escaped because two of them before a slash would form
    // a trigraph.
    const date_case cases[] = {
        {make_fdate(1994, 3, 7), make_ftime(9, 5, 8), "  7/Mar/1994   9:05:08 "},
        {make_fdate(2001, 12, 31), make_ftime(23, 59, 58), " 31/Dec/2001  23:59:58 "},
        {make_fdate(1980, 1, 1), make_ftime(0, 0, 0), "  1/Jan/1980   0:00:00 "},
        {make_fdate(2107, 10, 10), make_ftime(10, 10, 10), " 10/Oct/2107  10:10:10 "},
        // a damaged month
        {static_cast<FDATE>((14 << 9) | (0 << 5) | 3), 0, "  3/\?\?\?/1994   0:00:00 "},
        {static_cast<FDATE>((14 << 9) | (13 << 5) | 3), 0, "  3/\?\?\?/1994   0:00:00 "},
        {static_cast<FDATE>((14 << 9) | (15 << 5) | 3), 0, "  3/\?\?\?/1994   0:00:00 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = stamp_date_text(c.date, c.time);
        EXPECT_EQ(text, c.text);
        // The fixed width keeps the size and name columns in place whatever the date.
        EXPECT_EQ(text.size(), 23u);
    }
}

TEST(CatalogItem, RowsOfEntriesAndSetLines) {
    const std::string bytes = set_line(make_fdate(1994, 3, 7), make_ftime(10, 20, 30)) +
                              entry_line("001", "C:\\DOC\\ReadMe.txt", 1234, make_fdate(1994, 3, 7),
                                         make_ftime(9, 5, 8)) +
                              entry_line("012", "C:\\" + std::string(60, 'N'), 0xFFFFFFFFu) +
                              entry_line("003", "C:\\BIG", 2147483647u);
    memory_source source(bytes);
    catalog_records catalog;
    load_catalog(source, catalog);
    ASSERT_EQ(catalog.records.size(), 4u);

    // A set line shows its stamp in the usual columns but leaves disk and size blank, with "New
    // Backup" where a name would start.
    const std::string set_row = item_text(catalog.records[0]);
    EXPECT_EQ(set_row, padded("     7/Mar/1994  10:20:30            New Backup"));

    const std::string entry_row = item_text(catalog.records[1]);
    EXPECT_EQ(entry_row, padded("001  7/Mar/1994   9:05:08       1234 C:\\DOC\\ReadMe.txt"));

    // A long name is cut at the row's end; sizes are signed.
    const std::string long_row = item_text(catalog.records[2]);
    // Three columns of disk, 23 of date text, 10 of size and a blank make 37. That leaves 41 for
    // the name: "C:\" and 38 of the 60 letters. The size 0xFFFFFFFF reads as -1.
    EXPECT_EQ(long_row.substr(0, 37), "012  7/Mar/1994   9:05:08         -1 ");
    EXPECT_EQ(long_row.substr(37), "C:\\" + std::string(38, 'N'));

    // The largest signed size fills all ten columns from 26 on, and the blank before the name must
    // survive.
    EXPECT_EQ(item_text(catalog.records[3]).substr(26, 11), "2147483647 ");
    for (const char* record : catalog.records) EXPECT_EQ(item_text(record).size(), 78u);
}

TEST(CatalogItem, HeadingsStandOverTheirFields) {
    // The title is drawn from column 0, the rows from column 1.
    const std::string title = "Disk Date         Time           Size Name                                    ";
    memory_source source(entry_line("001", "C:\\X", 5));
    catalog_records catalog;
    load_catalog(source, catalog);
    // The leading blank stands for column 0, so that positions in row and title can be compared
    // directly.
    const std::string row = " " + item_text(catalog.records[0]);
    // The disk number starts one column to the right of its heading, hence the + 1.
    EXPECT_EQ(row.substr(title.find("Disk") + 1, 3), "001");
    EXPECT_EQ(row.substr(title.find("Date"), 2), " 7");     // the day, blank padded
    EXPECT_EQ(row.substr(title.find("Time"), 5), " 9:05");
    EXPECT_EQ(row.substr(title.find("Size") + 3, 2), "5 ");  // sizes end under the heading's end
    EXPECT_EQ(row.substr(title.find("Name"), 4), "C:\\X");
}
