// The door's zone: the sysop's TZ text checked, the offset measured from the validation
// log's end, the choice among the sources in words, and the door's local times through
// the process's zone (platform/zone), which is set to the door's.
#include "check/doorzone.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bbs/fixedtext.h"
#include "check/readlog.h"
#include "platform/fileinfo.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/zone.h"

namespace {

constexpr long kQuarterHour = 15 * 60;
constexpr long kSlack = 2 * 60;          // the door's delay from its clock to the append, at most
constexpr long kFarthest = 14 * 3600;    // the zones in use lie within UTC-12 .. UTC+14
constexpr long kTail = 4096;             // the bytes of the log's end read for its last entry
constexpr int kAttempts = 51;            // a door's hold waited out as the door's readers do

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number of at most maxdigits digits, no greater than most.
bool posixnumber(const char*& p, int maxdigits, int most, int& n) {
    int count = 0;
    n = 0;
    while (digit(*p) && count < maxdigits) {
        n = n * 10 + (*p++ - '0');
        count++;
    }
    return count > 0 && !digit(*p) && n <= most;
}

// [+-]hh[:mm[:ss]], the hours at most mosthours.
bool posixoffset(const char*& p, int mosthours) {
    if (*p == '+' || *p == '-') p++;
    int n;
    if (!posixnumber(p, 3, mosthours, n)) return false;
    for (int part = 0; part < 2 && *p == ':'; part++) {
        p++;
        if (!digit(p[0]) || !digit(p[1]) || (p[0] - '0') * 10 + (p[1] - '0') > 59) return false;
        p += 2;
    }
    return true;
}

// A zone's abbreviation: three letters or more, or <...> of letters, digits and signs.
bool posixname(const char*& p) {
    const char* from = p;
    if (*p == '<') {
        from = ++p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-') p++;
        if (*p != '>' || p - from < 3) return false;
        p++;
        return true;
    }
    while (std::isalpha(static_cast<unsigned char>(*p))) p++;
    return p - from >= 3;
}

// The day a change of clocks falls on (Jn, n or Mm.w.d), then an optional /time.
bool posixdate(const char*& p) {
    int n;
    if (*p == 'J') {
        p++;
        if (!posixnumber(p, 3, 365, n) || n < 1) return false;
    } else if (*p == 'M') {
        p++;
        if (!posixnumber(p, 2, 12, n) || n < 1 || *p++ != '.') return false;
        if (!posixnumber(p, 1, 5, n) || n < 1 || *p++ != '.') return false;
        if (!posixnumber(p, 1, 6, n)) return false;
    } else if (!posixnumber(p, 3, 365, n)) {
        return false;
    }
    if (*p != '/') return true;
    p++;
    return posixoffset(p, 167);  // the hours of a change may run past the day
}

// std offset [dst [offset] [,date[/time],date[/time]]], as POSIX writes a TZ rule.
bool posixtz(const char* p) {
    if (!posixname(p) || !posixoffset(p, 24)) return false;
    if (*p == 0) return true;
    if (!posixname(p)) return false;
    if (*p != 0 && *p != ',' && !posixoffset(p, 24)) return false;
    if (*p == 0) return true;
    if (*p++ != ',' || !posixdate(p) || *p++ != ',' || !posixdate(p)) return false;
    return *p == 0;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysfromcivil(int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of a day since 1970-01-01.
void civilfromdays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

struct Civil {
    int year, month, day, hour, minute, second;
};

int daysinmonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A ctime text as the door writes it: weekday, month, day, hh:mm:ss and the year, all
// of the text. The weekday must be one, but is not held against the date: the door
// writes both from the same reading of its clock.
bool readctime(const std::string& text, Civil& c) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    Text<3> day, month;
    int used = -1;
    if (text.size() > 40 ||
        std::sscanf(text.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", day.data(), month.data(), &c.day, &c.hour,
                    &c.minute, &c.second, &c.year, &used) != 7 ||
        used != static_cast<int>(text.size()))
        return false;
    bool dayknown = false;
    for (const char* d : days) dayknown = dayknown || std::strcmp(d, day.c_str()) == 0;
    c.month = 0;
    for (int i = 0; i < 12; i++) c.month = std::strcmp(months[i], month.c_str()) == 0 ? i + 1 : c.month;
    return dayknown && c.month != 0 && c.year >= 1970 && c.day >= 1 && c.day <= daysinmonth(c.year, c.month) &&
           c.hour >= 0 && c.hour <= 23 && c.minute >= 0 && c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

int64_t asutc(const Civil& c) {
    return daysfromcivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

// A moment as the words give it, in UTC: "2027-01-03 21:10:05 UTC".
std::string utctext(int64_t t) {
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t s = t - days * 86400;
    int y, m, d;
    civilfromdays(days, y, m, d);
    Text<40> text;
    text.fmt("%04d-%02d-%02d %02d:%02d:%02d UTC", y, m, d, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
             static_cast<int>(s % 60));
    return text.c_str();
}

// A text from a file fit for the words: control and high bytes as \xNN, at most 40 kept.
std::string printable(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < 40; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            Text<4> hex;
            hex.fmt("\\x%02x", c);
            out += hex.c_str();
        }
    }
    return s.size() > 40 ? out + "..." : out;
}

// The process's zone as it is now, to be put back.
struct SavedZone {
    bool unset;
    std::string tz;
};

SavedZone currentzone() {
    const char* now = zonesetting();
    return {now == nullptr, now == nullptr ? "" : now};
}

bool putzone(bool unset, const std::string& tz) { return setzone(unset ? nullptr : tz.c_str()); }

bool inzone(const DoorZone& z) {
    const char* now = zonesetting();
    return z.unset ? now == nullptr : now != nullptr && z.tz == now;
}

// The offset of a zone at t, the process's own zone put back after.
long offsetin(bool unset, const std::string& tz, int64_t t) {
    SavedZone saved = currentzone();
    putzone(unset, tz);
    long offset = zoneoffset(t);
    putzone(saved.unset, saved.tz);
    return offset;
}

// A fixed offset as a TZ value: POSIX counts the hours west, hence the turned sign.
std::string fixedtz(long offset) {
    long a = offset < 0 ? -offset : offset;
    Text<40> text;
    text.fmt("<%c%02ld%02ld>%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60, offset < 0 ? '+' : '-',
             a / 3600, a / 60 % 60);
    return text.c_str();
}

// The checker's own zone in words.
std::string ownwords(const SavedZone& own) {
    return own.unset ? "TZ unset: the system's zone" : "TZ=" + printable(own.tz);
}

// A whole quarter-hour, the nearest to diff (halves away from zero).
long nearestquarter(int64_t diff) {
    int64_t q = diff >= 0 ? (diff + kQuarterHour / 2) / kQuarterHour : -((-diff + kQuarterHour / 2) / kQuarterHour);
    return static_cast<long>(q * kQuarterHour);
}

// The file opened deny-write, a door's hold waited out as the door's readers wait; -1
// with e set when it cannot be had.
int openwaiting(const char* file, FileError& e) {
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        int fd = fileopen(file, FA_READ, Share::DenyWrite, &e);
        if (fd >= 0 || e != FileError::Denied) return fd;
        sleepms(100);  // a door appending holds it for a moment only
    }
    return -1;
}

// The last kTail bytes of the open file, and where they start; false when a read failed.
bool readtail(int fd, long& from, std::string& tail) {
    long len = filelength(fd);
    if (len < 0) return false;
    from = len > kTail ? len - kTail : 0;
    tail.assign(static_cast<size_t>(len - from), '\0');
    if (!fileseek(fd, from)) return false;
    size_t got = 0;
    long n = 0;
    while (got < tail.size() && (n = fileread(fd, tail.data() + got, tail.size() - got)) > 0)
        got += static_cast<size_t>(n);
    return got == tail.size();
}

// The last entry of the log's end into w, and whether anything but the door's closing
// codes (^AN^AG) follows it: that was written later, and the file's time is not the
// entry's. cut: the tail was cut from a longer file, so its first line may be a part.
void lastentry(const std::string& tail, bool cut, LogWitness& w) {
    size_t at = 0;
    if (cut) at = tail.find('\n') == std::string::npos ? tail.size() : tail.find('\n') + 1;
    LogEntry entry;
    std::string scratch;
    size_t after = std::string::npos;  // where the last entry's line ends
    for (size_t end; at < tail.size(); at = end) {
        size_t lf = tail.find('\n', at);
        end = lf == std::string::npos ? tail.size() : lf + 1;
        if (parseentry(tail.data() + at, end - at, entry, scratch)) {
            w.when = entry.when;
            after = end;
        }
    }
    // No entry in a cut tail: all of it came after the entry, out of sight.
    size_t rest = after != std::string::npos ? after : cut ? 0 : tail.size();
    for (size_t i = rest; i < tail.size() && !w.trailing; i++) {
        char c = tail[i];
        if (c == 0x01) {
            i++;
        } else if (c != '\r' && c != '\n' && c != ' ') {
            w.trailing = true;
        }
    }
}

// The zone taken and how it was found, for the listing.
std::string zonewords(const DoorZone& z, const SavedZone& own, const LogWitness& log, const Measured& m) {
    std::string at = offsettext(z.offset);
    switch (z.from) {
        case ZoneFrom::Named:
            return printable(z.tz) + ", " + at + " now, as the sysop named it";
        case ZoneFrom::Bbs:
            return at + " now, the BBS's own zone (" + ownwords(own) + "), the door's too: kivado-check runs under the BBS";
        case ZoneFrom::Log:
            return at + ", from " + log.file + "'s last entry and the time it was written" +
                   (z.fixed ? " (a fixed offset: to follow changes of clocks, name the door's zone)"
                            : "; the checker's own zone (" + ownwords(own) + ") agrees, and its changes of clocks are "
                              "followed");
        case ZoneFrom::Assumed:
            break;
    }
    return at + " now, the checker's own zone (" + ownwords(own) + "), assumed: " + m.why +
           "; name the door's zone if it differs";
}

}  // namespace

bool parsezone(const std::string& text, std::string& why) {
    if (text.empty()) {
        why = "no time zone given: name one such as Europe/Berlin, or give a POSIX TZ text such as "
              "CET-1CEST,M3.5.0,M10.5.0/3";
        return false;
    }
    if (text.find('\0') == std::string::npos && (zoneindatabase(text.c_str()) || posixtz(text.c_str()))) return true;
    why = "no time zone " + printable(text) + ": it is neither a zone of the time-zone database (" +
          zonedirectory() + ") nor a POSIX TZ text; name one such as Europe/Berlin, or give a text such as "
          "CET-1CEST,M3.5.0,M10.5.0/3";
    return false;
}

LogWitness readwitness(const char* file) {
    LogWitness w;
    w.file = file;
    FileError e = FileError::None;
    int fd = openwaiting(file, e);
    if (fd < 0) {
        w.why = e == FileError::NotFound ? "there is no " + w.file
                : e == FileError::Denied ? w.file + " was held by a door through every try"
                                         : "cannot read " + w.file + ": " + std::strerror(errno);
        return w;
    }
    // While it is held, no door appends: the time of the last write is that of these bytes.
    long from = 0;
    std::string tail;
    bool timed = filemodified(file, &w.mtime);
    bool whole = readtail(fd, from, tail);
    int err = errno;
    fileclose(fd);
    if (!timed || !whole) {
        w.why = "cannot read " + w.file + ": " + std::strerror(err);
        return w;
    }
    w.read = true;
    lastentry(tail, from > 0, w);
    return w;
}

Measured measureoffset(const LogWitness& w) {
    Measured m;
    Civil c;
    if (!w.read) {
        m.why = w.why;
    } else if (w.trailing) {
        m.why = w.file + " was changed after the door wrote its last entry (" +
                (w.when.empty() ? "its end holds no entry" : "more follows it") + ")";
    } else if (w.when.empty()) {
        m.why = w.file + " has no entry";
    } else if (!readctime(w.when, c)) {
        m.why = w.file + "'s last entry has no time as the door writes it (\"" + printable(w.when) + "\")";
    } else {
        int64_t diff = asutc(c) - w.mtime;
        long step = nearestquarter(diff);
        if (step < -kFarthest || step > kFarthest || diff - step < -kSlack || diff - step > kSlack) {
            m.why = w.file + " was last written at " + utctext(w.mtime) + ", which fits no zone with its last entry's " +
                    printable(w.when) + ": the file was changed after the door wrote it";
        } else {
            m.known = true;
            m.offset = step;
            m.moment = asutc(c) - step;
        }
    }
    return m;
}

bool runbybbs() {
    const char* node = envvalue("SBBSNODE");
    return node != nullptr && *node != 0;
}

// A measured offset is fixed, where a zone has rules for its changes of clocks. Entries
// on the other side of a change from the measured one would be read an hour off: a
// sysop's named zone, or the BBS's, follows every change exactly. When the checker's
// own zone gives the measured offset at the entry's moment, it is taken instead, and
// follows the changes too. Otherwise the fixed offset stands. That is enough for the
// rule that tells a redemption in progress from a door that stopped: it compares the
// latest writes with the starts of the doors running now, and an hour's error changes
// its answer only for a write within an hour of such a start, near the log's last
// entry and so on its side of any change. A change between the last entry and now
// moves "today" only in the hour around midnight.
DoorZone finddoorzone(const std::string& named, const LogWitness& log, bool underbbs, int64_t now) {
    SavedZone own = currentzone();
    Measured m = measureoffset(log);
    DoorZone z;
    z.unset = own.unset;
    z.tz = own.tz;
    if (!named.empty()) {
        z.from = ZoneFrom::Named;
        z.unset = false;
        z.tz = named;
    } else if (underbbs) {
        z.from = ZoneFrom::Bbs;
    } else if (m.known) {
        z.from = ZoneFrom::Log;
        if (offsetin(own.unset, own.tz, m.moment) != m.offset) {
            z.unset = false;
            z.tz = fixedtz(m.offset);
            z.fixed = true;
        }
    }
    z.offset = z.fixed ? m.offset : offsetin(z.unset, z.tz, now);
    z.words = zonewords(z, own, log, m);
    // A zone not measured is held against the log all the same.
    if (m.known && (z.from == ZoneFrom::Named || z.from == ZoneFrom::Bbs)) {
        long then = offsetin(z.unset, z.tz, m.moment);
        if (then != m.offset) {
            z.note = log.file + "'s last entry was written at " + offsettext(m.offset) + ", but the zone taken gave " +
                     offsettext(then) + " then: " +
                     (z.from == ZoneFrom::Named ? "is the zone named the door's?"
                                                : "was the log changed after the door wrote it, or the BBS's zone since?");
        }
    }
    return z;
}

bool usedoorzone(const DoorZone& z) { return inzone(z) || putzone(z.unset, z.tz); }

bool logsecs(const DoorZone& z, const std::string& when, int64_t& secs) {
    Civil c;
    if (!readctime(when, c) || !usedoorzone(z)) return false;
    return localmoment(c.year, c.month, c.day, c.hour, c.minute, c.second, &secs);
}

LocalTime doornow(const DoorZone& z, int64_t now) {
    usedoorzone(z);
    return localtimeof(static_cast<uint32_t>(now));
}

std::string offsettext(long offset) {
    long a = offset < 0 ? -offset : offset;
    Text<40> text;
    text.fmt("UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return text.c_str();
}
