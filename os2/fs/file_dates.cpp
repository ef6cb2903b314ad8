// Packed file dates and times (local time) to and from the host's seconds.
#include "os2/fs/fs_internal.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace os2fs {

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Local wall-clock time as seconds counted from 1970-01-01 00:00 local.
std::int64_t wall_seconds(const struct tm& tm) {
    return days_from_civil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                           static_cast<unsigned>(tm.tm_mday)) * 86400 +
           tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Whole hours (of the epoch) whose local time runs straight through, kept
// per thread: file times cluster in a few hours, and localtime_r takes a
// lock and walks the zone's rules at every call. An hour is kept only when
// its last second lies 3599 local seconds after its first, with the same
// offset, so no change of offset (or leap second) falls inside it; any
// other hour is converted by localtime_r every time. Like localtime_r, this
// takes the zone as the process first read it.
struct KeptHour {
    std::int64_t hour = INT64_MIN;  // first second of the hour (UTC)
    std::int64_t wall = 0;          // its local wall-clock seconds
};
constexpr std::size_t KEPT_HOURS = 16;
thread_local KeptHour t_hours[KEPT_HOURS];

bool local_wall(std::int64_t unix_seconds, std::int64_t* wall) {
    constexpr std::int64_t FAR = std::int64_t{1} << 40;  // some 35,000 years
    if (unix_seconds < -FAR || unix_seconds > FAR) return false;
    const std::int64_t hour = unix_seconds - ((unix_seconds % 3600) + 3600) % 3600;
    KeptHour& kept = t_hours[static_cast<std::uint64_t>(hour / 3600) % KEPT_HOURS];
    if (kept.hour != hour) {
        struct tm first{}, last{};
        const auto a = static_cast<time_t>(hour), b = static_cast<time_t>(hour + 3599);
        if (!localtime_r(&a, &first) || !localtime_r(&b, &last) || first.tm_gmtoff != last.tm_gmtoff ||
            wall_seconds(last) - wall_seconds(first) != 3599)
            return false;
        kept.hour = hour;
        kept.wall = wall_seconds(first);
    }
    *wall = kept.wall + (unix_seconds - hour);
    return true;
}

void pack(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
          FDATE* d, FTIME* t) {
    if (year < 1980) {
        *d = make_fdate(1980, 1, 1);
        *t = 0;
        return;
    }
    if (year > 1980 + 127) {
        *d = make_fdate(1980 + 127, 12, 31);
        *t = make_ftime(23, 59, 58);
        return;
    }
    *d = make_fdate(static_cast<unsigned>(year), month, day);
    *t = make_ftime(hour, minute, second > 59 ? 59 : second);
}

}  // namespace

void to_fdate_ftime(std::int64_t unix_seconds, FDATE* d, FTIME* t) {
    std::int64_t wall;
    if (local_wall(unix_seconds, &wall)) {
        const std::int64_t days = wall >= 0 ? wall / 86400 : -((-wall + 86399) / 86400);
        const auto in_day = static_cast<unsigned>(wall - days * 86400);
        std::int64_t year;
        unsigned month, day;
        civil_from_days(days, &year, &month, &day);
        pack(year, month, day, in_day / 3600, in_day / 60 % 60, in_day % 60, d, t);
        return;
    }
    time_t secs = static_cast<time_t>(unix_seconds);
    struct tm tm{};
    if (!localtime_r(&secs, &tm)) {
        pack(0, 1, 1, 0, 0, 0, d, t);
        return;
    }
    pack(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
         static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec), d, t);
}

std::int64_t from_fdate_ftime(FDATE d, FTIME t) {
    struct tm tm{};
    tm.tm_year = 80 + (d >> 9);
    unsigned month = (d >> 5) & 15;
    unsigned day = d & 31;
    tm.tm_mon = static_cast<int>((month < 1 ? 1 : month > 12 ? 12 : month) - 1);
    tm.tm_mday = static_cast<int>(day < 1 ? 1 : day);
    unsigned hours = t >> 11;
    unsigned minutes = (t >> 5) & 63;
    unsigned seconds = (t & 31) * 2;
    tm.tm_hour = static_cast<int>(hours > 23 ? 23 : hours);
    tm.tm_min = static_cast<int>(minutes > 59 ? 59 : minutes);
    tm.tm_sec = static_cast<int>(seconds > 59 ? 59 : seconds);
    // The fields read as UTC, less the offset of local time at that moment
    // (asked twice: the offset may change between the guess and the
    // answer). mktime would do the same but looks at the time zone file
    // again at every call.
    const time_t as_utc = timegm(&tm);
    time_t when = as_utc;
    for (int i = 0; i < 2; ++i) {
        struct tm local{};
        if (!localtime_r(&when, &local)) break;
        when = as_utc - local.tm_gmtoff;
    }
    return static_cast<std::int64_t>(when);
}

}  // namespace os2fs
