// The process's time zone: the TZ value in force and a change of it, whether the
// time-zone database holds a zone of a given name, and conversions between seconds
// since 1970 and the local calendar in the process's zone.
#pragma once

#include <cstddef>
#include <cstdint>

// The TZ value in force now, or nullptr when TZ is unset (then the system's zone,
// /etc/localtime, is the process's). The text stays valid until the next setzone.
const char* zonesetting();

// Make tz the process's zone from now on; nullptr unsets TZ, giving the system's zone.
// Every local time the process reads or shows follows it. False when the environment
// cannot be changed (no memory).
bool setzone(const char* tz);

// The folder of the time-zone database: $TZDIR when set, else /usr/share/zoneinfo.
const char* zonedirectory();

// Whether name (a leading ':' dropped) is a zone of the time-zone database, as the C
// library looks it up for TZ: a file of compiled zone rules (starting "TZif") at that
// absolute path, or under zonedirectory() for a relative name.
bool zoneindatabase(const char* name);

// The offset from UTC of the process's zone at t, in seconds east (Berlin in winter:
// 3600).
long zoneoffset(int64_t t);

// The moment a local calendar time names in the process's zone, as seconds since 1970
// (month 1..12). Of the two moments of the hour that a change of clocks repeats, the
// later; false for a time the zone skips, or one past the C library's range.
bool localmoment(int year, int month, int day, int hour, int minute, int second, int64_t* secs);
