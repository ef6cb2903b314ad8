// Packed file times of host times: the same date and time as the host's own
// local-time conversion gives, in zones with changes of offset on the hour,
// off the hour and at odd minutes, on both sides of every change.
#include "os2/fs/fs_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using os2fs::to_fdate_ftime;

// What localtime_r says, packed with the same limits (1980 to 2107).
void reference(std::int64_t secs, FDATE* d, FTIME* t) {
    const auto when = static_cast<time_t>(secs);
    struct tm tm{};
    ASSERT_NE(localtime_r(&when, &tm), nullptr);
    if (tm.tm_year < 80) {
        *d = make_fdate(1980, 1, 1);
        *t = 0;
    } else if (tm.tm_year > 80 + 127) {
        *d = make_fdate(1980 + 127, 12, 31);
        *t = make_ftime(23, 59, 58);
    } else {
        *d = make_fdate(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                        static_cast<unsigned>(tm.tm_mday));
        *t = make_ftime(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                        static_cast<unsigned>(tm.tm_sec > 59 ? 59 : tm.tm_sec));
    }
}

// Seconds around the changes of 2024 in the zones below, around the turn of
// a year and a leap day, at the limits of the packed date, and before 1970.
std::vector<std::int64_t> moments() {
    std::vector<std::int64_t> out;
    const std::int64_t centres[] = {
        1711846800,  // 2024-03-31 01:00 UTC, Europe's change to summer time
        1729990800,  // 2024-10-27 01:00 UTC, and back
        1710054000,  // 2024-03-10, the American change
        1704067200,  // 2024-01-01 00:00 UTC
        1709164800,  // 2024-02-29 00:00 UTC
        315532800,   // 1980-01-01 00:00 UTC
        4354819200,  // 2108-01-01 00:00 UTC
        -86400,      // 1969-12-31
    };
    for (std::int64_t c : centres)
        for (std::int64_t s = c - 2 * 86400; s <= c + 2 * 86400; s += 997) out.push_back(s);
    // Every second of the hours around the changes, in order and back again
    // (the kept hours are filled in either direction).
    for (std::int64_t c : {centres[0], centres[1]}) {
        for (std::int64_t s = c - 7200; s < c + 7200; ++s) out.push_back(s);
        for (std::int64_t s = c + 7200; s > c - 7200; --s) out.push_back(s);
    }
    return out;
}

// Compares in a new thread, whose kept hours start empty, under zone tz.
void expect_same_in_zone(const char* tz) {
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    ::setenv("TZ", tz, 1);
    ::tzset();
    std::thread([tz] {
        for (std::int64_t s : moments()) {
            FDATE d = 0, want_d = 0;
            FTIME t = 0, want_t = 0;
            to_fdate_ftime(s, &d, &t);
            reference(s, &want_d, &want_t);
            ASSERT_EQ(d, want_d) << tz << " at " << s;
            ASSERT_EQ(t, want_t) << tz << " at " << s;
        }
    }).join();
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(FileTimes, AsTheHostConvertsThem) {
    for (const char* tz : {
             "UTC0",
             "CET-1CEST,M3.5.0,M10.5.0/3",              // on the hour
             "EST5EDT,M3.2.0,M11.1.0",                  // west of UTC
             "IST-5:30",                                // half an hour off, no change
             "XST-5:45XDT-6:15,M3.5.0/2:17,M10.5.0/3:41",  // odd offsets, changes at odd minutes
             "LHST-10:30LHDT-11,M10.1.0,M4.1.0",        // a change of half an hour, south
         })
        expect_same_in_zone(tz);
}

}  // namespace
