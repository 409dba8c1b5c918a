// The process's time zone through the C library's TZ handling (setenv, tzset,
// localtime_r, mktime); the zone files are opened through the system-call table.
#include "platform/zone.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/process.h"
#include "platform/syscalls.h"

const char* zonesetting() { return envvalue("TZ"); }

bool setzone(const char* tz) {
    int rc = tz == nullptr ? unsetenv("TZ") : setenv("TZ", tz, 1);
    tzset();  // the C library rereads the zone only when told
    return rc == 0;
}

const char* zonedirectory() {
    const char* dir = envvalue("TZDIR");
    return dir != nullptr && *dir != 0 ? dir : "/usr/share/zoneinfo";
}

bool zoneindatabase(const char* name) {
    if (*name == ':') name++;
    if (*name == 0) return false;
    std::string path = *name == '/' ? std::string(name) : std::string(zonedirectory()) + "/" + name;
    int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    // A folder opens too, and its read fails: only a file of zone rules counts.
    char magic[4];
    ssize_t n = sys.read(fd, magic, sizeof magic);
    sys.close(fd);
    return n == 4 && std::memcmp(magic, "TZif", 4) == 0;
}

long zoneoffset(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm = {};
    if (localtime_r(&tt, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

bool localmoment(int year, int month, int day, int hour, int minute, int second, int64_t* secs) {
    bool found = false;
    // mktime takes the reading as standard time or as daylight-saving time as told: both
    // are tried, and only a moment that reads back as the same calendar time counts.
    for (int dst : {0, 1}) {
        struct tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = dst;
        // A failed mktime gives -1, which reads back as a different time unless the
        // reading named that very second: the check below tells both apart.
        time_t t = mktime(&tm);
        struct tm back = {};
        if (localtime_r(&t, &back) == nullptr) continue;
        if (back.tm_year != year - 1900 || back.tm_mon != month - 1 || back.tm_mday != day || back.tm_hour != hour ||
            back.tm_min != minute || back.tm_sec != second)
            continue;
        if (!found || static_cast<int64_t>(t) > *secs) *secs = static_cast<int64_t>(t);
        found = true;
    }
    return found;
}
