// Clock readings through the system-call table, so a test can move time.
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/syscalls.h"

// Turns the system's wall clock into seconds, milliseconds, calendar fields, day ticks or text.
// ctimetext takes its fields from localtimeof, while tickcount splits the time itself, as it also
// needs the nanoseconds. The readings can jump when the clock is set.
uint32_t nowsecs() { return static_cast<uint32_t>(sys.time(nullptr)); }

uint64_t nowms() {
    struct timespec ts = {};
    sys.clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

LocalTime localtimeof(uint32_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm = {};
    localtime_r(&tt, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            tm.tm_wday};
}

// Local 01:00:00.000 is 3600000 ms, and 3600000 / 54.925 cut to a whole number gives 65543. The
// count restarts at midnight, so a difference taken across it is not elapsed time.
uint32_t tickcount() {
    struct timespec ts = {};
    sys.clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm tm = {};
    localtime_r(&secs, &tm);
    long long ms = (tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec) * 1000LL +
                   ts.tv_nsec / 1000000;
    return static_cast<uint32_t>(static_cast<double>(ms) / 54.925);
}

void sleepms(int ms) {
    conflush();
    // With no descriptors, poll only waits out ms; a signal handler that runs ends it early.
    sys.poll(nullptr, 0, ms);
}

void ctimetext(uint32_t t, char out[26]) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    LocalTime lt = localtimeof(t);
    char text[64];  // roomy, so no field can be cut; the result is 25 bytes
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[lt.weekday % 7],
                  months[(lt.month - 1) % 12], lt.day % 100, lt.hour % 100, lt.minute % 100,
                  lt.second % 100, lt.year % 10000);
    // At most 25 bytes are copied, which keeps out[25] free for the NUL.
    size_t n = std::min<size_t>(std::strlen(text), 25);
    std::memcpy(out, text, n);
    out[n] = 0;
}
