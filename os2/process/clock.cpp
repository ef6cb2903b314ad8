// The clock, sleep and beep.
#include "os2/os2.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

// These calls answer from the host's own clock, scheduler and terminal and share no state. The
// date comes from a single clock reading, so the hundredths belong to the same second as the local
// time fields. Sleeping rides out signals, and a beep is at most one bell character.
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
    // 2500 ms splits into 2 s and 500000000 ns, which keeps the nanosecond field below one second
    // as nanosleep requires.
    struct timespec req{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    // nanosleep writes the unslept time back into req, so a signal resumes the wait instead of
    // restarting it.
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
