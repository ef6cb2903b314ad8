// Packed file dates and times (local time), the clock, sleep and beep.
#include "os2/fs_internal.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace os2fs {

void to_fdate_ftime(std::int64_t unix_seconds, FDATE* d, FTIME* t) {
    time_t secs = static_cast<time_t>(unix_seconds);
    struct tm tm{};
    if (!localtime_r(&secs, &tm) || tm.tm_year < 80) {
        *d = make_fdate(1980, 1, 1);
        *t = 0;
        return;
    }
    if (tm.tm_year > 80 + 127) {
        *d = make_fdate(1980 + 127, 12, 31);
        *t = make_ftime(23, 59, 58);
        return;
    }
    *d = make_fdate(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                    static_cast<unsigned>(tm.tm_mday));
    *t = make_ftime(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                    static_cast<unsigned>(tm.tm_sec > 59 ? 59 : tm.tm_sec));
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

APIRET DosGetDateTime(DATETIME* pdt) {
    if (!pdt) return ERROR_INVALID_PARAMETER;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    pdt->hours = static_cast<UCHAR>(tm.tm_hour);
    pdt->minutes = static_cast<UCHAR>(tm.tm_min);
    pdt->seconds = static_cast<UCHAR>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    pdt->hundredths = static_cast<UCHAR>(ts.tv_nsec / 10000000);
    pdt->day = static_cast<UCHAR>(tm.tm_mday);
    pdt->month = static_cast<UCHAR>(tm.tm_mon + 1);
    pdt->year = static_cast<USHORT>(tm.tm_year + 1900);
    pdt->timezone = static_cast<SHORT>(-tm.tm_gmtoff / 60);  // minutes west of UTC, as OS/2
    pdt->weekday = static_cast<UCHAR>(tm.tm_wday);
    return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    struct timespec req{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
    return NO_ERROR;
}

APIRET DosBeep(ULONG freq, ULONG dur) {
    if (freq < 37 || freq > 32767) return ERROR_INVALID_PARAMETER;
    (void)dur;
    if (::isatty(STDOUT_FILENO)) {
        ssize_t n = ::write(STDOUT_FILENO, "\a", 1);
        (void)n;
    }
    return NO_ERROR;
}
