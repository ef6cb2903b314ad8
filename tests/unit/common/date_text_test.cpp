/*
 * Checks that stamp_date_text turns a packed date and time into text of one fixed width, for valid
 * stamps and for damaged ones.
 */
#include <gtest/gtest.h>

#include "common/date_text.h"
#include "os2/os2.h"

namespace {

struct date_case {
    FDATE date;
    FTIME time;
    const char* text;
};

TEST(StampDateText, Table) {
    const date_case cases[] = {
        {make_fdate(2024, 3, 7), make_ftime(9, 5, 4), "  7/Mar/2024   9:05:04 "},
        {make_fdate(1999, 12, 31), make_ftime(23, 59, 58), " 31/Dec/1999  23:59:58 "},
        {make_fdate(1980, 1, 1), make_ftime(0, 0, 0), "  1/Jan/1980   0:00:00 "},
        {make_fdate(2107, 10, 10), make_ftime(10, 10, 10), " 10/Oct/2107  10:10:10 "},
        // Odd seconds cannot be stored: the stored value is doubled.
        {make_fdate(2001, 6, 15), make_ftime(12, 30, 59), " 15/Jun/2001  12:30:58 "},
        // Damaged stamps stay 23 characters and never index past the months.
        {static_cast<FDATE>((44u << 9) | (13u << 5) | 2u), make_ftime(1, 2, 4), "  2/??" "?/2024   1:02:04 "},
        {static_cast<FDATE>((44u << 9) | (0u << 5) | 0u), 0xFFFF, "  0/??" "?/2024  31:63:62 "},
    };
    for (const auto& c : cases) {
        const std::string text = stamp_date_text(c.date, c.time);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), static_cast<std::size_t>(DATE_TEXT_LENGTH));
    }
}

}  // namespace
