// The clock: seconds since 1970, local time, the PC's 55 ms tick counter since local
// midnight, and a short sleep that flushes output first.
#pragma once

#include <cstdint>

struct LocalTime {
    int year, month, day;  // month 1..12
    int hour, minute, second;
    int weekday;           // 0 = Sunday
};

uint32_t nowsecs();
uint64_t nowms();  // the same clock in milliseconds
LocalTime localtimeof(uint32_t t);
uint32_t tickcount();  // ms since local midnight / 54.925: 18.2 a second, 0 at midnight
void sleepms(int ms);  // flush output, then sleep without spinning

// The standard C ctime text of t, which ends with a line feed (26 bytes with its NUL).
void ctimetext(uint32_t t, char out[26]);
