// The rotations of zolp_log.txt by their names: logrotate's numbered and dated forms,
// with and without `extension .txt`, each perhaps compressed; and the order they are
// read in, so that the check sees every entry once and the oldest first.
#include "check/rotations.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>

#include "platform/clock.h"

namespace {

const std::string kLog = "zolp_log.txt";
const std::string kStem = "zolp_log";  // what every name of the log starts with
const std::string kExt = ".txt";

const char* const kNotARotation =
    "not named as logrotate names a rotation (zolp_log.txt.1, zolp_log.txt-20270801, "
    "zolp_log-20270801.txt, each perhaps .gz)";
const char* const kNoDate =
    "its date does not read as one (logrotate writes such as -20270801, -20270801093000 "
    "or -1785542400)";
const char* const kPackedLog = "compressed, but with no rotation number or date in its name";

struct Suffix {
    const char* text;
    Packing packing;
};
// Each compressor's own ending, as logrotate's `compressext` defaults to it.
const Suffix kSuffixes[] = {{".gz", Packing::Gzip},   {".bz2", Packing::Bzip2}, {".xz", Packing::Xz},
                            {".zst", Packing::Zstd},  {".lz4", Packing::Lz4},   {".z", Packing::Compress}};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool startswith(const std::string& s, const std::string& front) { return s.compare(0, front.size(), front) == 0; }

bool endswith(const std::string& s, const std::string& back) {
    return s.size() >= back.size() && s.compare(s.size() - back.size(), back.size(), back) == 0;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }
bool isseparator(char c) { return c == '-' || c == '_' || c == '.'; }

// The name (lower case) without its compressor's ending, and which compressor that is.
std::string unpacked(const std::string& low, Packing& packing) {
    for (const Suffix& s : kSuffixes) {
        if (endswith(low, s.text)) {
            packing = s.packing;
            return low.substr(0, low.size() - std::string(s.text).size());
        }
    }
    packing = Packing::None;
    return low;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar: the calendar's
// own arithmetic, so that dates compare without the system's time zones.
int64_t daysfromcivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t civilkey(int y, int mo, int d, int h, int mi, int s) {
    return daysfromcivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

int monthdays(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

int field(const std::string& digits, size_t at, size_t n) { return std::stoi(digits.substr(at, n)); }

// strftime's %Y%m%d%H%M%S, cut after the year, month, day, hour or minute (logrotate's
// dateformat may stop at any of them): a key for it, false when it is no such date.
bool readdate(const std::string& digits, int64_t& key) {
    size_t n = digits.size();
    if (n < 4 || n > 14 || n % 2 != 0) return false;
    int y = field(digits, 0, 4);
    int mo = n >= 6 ? field(digits, 4, 2) : 1;
    int d = n >= 8 ? field(digits, 6, 2) : 1;
    int h = n >= 10 ? field(digits, 8, 2) : 0;
    int mi = n >= 12 ? field(digits, 10, 2) : 0;
    int s = n >= 14 ? field(digits, 12, 2) : 0;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > monthdays(y, mo) || h > 23 || mi > 59 || s > 60) return false;
    key = civilkey(y, mo, d, h, mi, s);
    return true;
}

// strftime's %s, the seconds since 1970: ten digits from September 2001 on (logrotate
// needs the clock past that for %s), put on the local calendar as its dates are.
bool readepoch(const std::string& digits, int64_t& key) {
    if (digits.size() != 10 || digits[0] == '0') return false;
    int64_t t = std::stoll(digits);
    if (t > static_cast<int64_t>(UINT32_MAX)) {
        key = t;  // past what the clock can put in local time: taken as UTC
        return true;
    }
    LocalTime lt = localtimeof(static_cast<uint32_t>(t));
    key = civilkey(lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
    return true;
}

enum class Tag { None, Number, Date, BadDate };

// The date of a dateformat: its digits, in groups that the format's own separators may
// part (-%Y-%m-%d), perhaps with the seconds since 1970 last (-%Y%m%d-%s, where those
// seconds are the finer key). Ten digits alone are either %Y%m%d%H or %s: those that
// start with 1 are %s (a %Y of the 1000s is no log's), the rest %Y%m%d%H when they read
// as one, else %s (from May 2033 on the two can meet; the date is taken then).
bool readdategroups(const std::vector<std::string>& groups, int64_t& key) {
    std::string joined;
    for (const std::string& g : groups) joined += g;
    if (groups.size() > 1 && groups.back().size() == 10) {
        std::string front = joined.substr(0, joined.size() - 10);
        int64_t ignored;
        if (readdate(front, ignored) && readepoch(groups.back(), key)) return true;
    }
    if (groups.size() == 1 && joined.size() == 10 && (joined[0] == '1' || !readdate(joined, key)))
        return readepoch(joined, key);
    return readdate(joined, key);
}

// What follows the log's name in a rotation's (".3", "-20270801"): its number or date.
// A "." and one run of digits is a number (logrotate's numbered form) unless it is eight
// digits or more that read as a date (dateformat .%Y%m%d): no sysop keeps ten million
// rotations. Any other separator starts a date.
Tag readtag(const std::string& t, uint64_t& number, int64_t& when) {
    if (t.size() < 2 || !isseparator(t[0])) return Tag::None;
    std::vector<std::string> groups(1);
    for (size_t i = 1; i < t.size(); i++) {
        if (isdigit(t[i])) {
            groups.back() += t[i];
        } else if (isseparator(t[i]) && !groups.back().empty()) {
            groups.emplace_back();
        } else {
            return Tag::None;
        }
    }
    if (groups.back().empty()) return Tag::None;
    bool dated = readdategroups(groups, when);
    if (t[0] == '.' && groups.size() == 1) {
        const std::string& digits = groups[0];
        if (dated && digits.size() >= 8) return Tag::Date;
        if (digits.size() > 9) return Tag::None;
        number = std::stoull(digits);
        return Tag::Number;
    }
    return dated ? Tag::Date : Tag::BadDate;
}

LogName odd(const char* why, Packing packing) {
    LogName n;
    n.kind = LogKind::Odd;
    n.packing = packing;
    n.why = why;
    return n;
}

// The reading order: dated by date, then numbered from the highest, then the log; a
// tie (one date or number in two forms, or two letter cases of one name) by name.
bool readsbefore(const LogFile& a, const LogFile& b) {
    auto rank = [](LogKind k) { return k == LogKind::Dated ? 0 : k == LogKind::Numbered ? 1 : 2; };
    if (rank(a.what.kind) != rank(b.what.kind)) return rank(a.what.kind) < rank(b.what.kind);
    if (a.what.kind == LogKind::Dated && a.what.when != b.what.when) return a.what.when < b.what.when;
    if (a.what.kind == LogKind::Numbered && a.what.number != b.what.number) return a.what.number > b.what.number;
    std::string la = lower(a.name), lb = lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
}

}  // namespace

LogName classifylog(const std::string& name) {
    LogName n;
    Packing packing;
    std::string low = lower(name);
    std::string stem = unpacked(low, packing);
    if (!startswith(low, kStem)) return n;
    if (stem == kLog) return packing == Packing::None ? LogName{LogKind::Current, packing, 0, 0, ""} : odd(kPackedLog, packing);
    // zolp_log.txt<tag>, or zolp_log<tag>.txt (logrotate's `extension .txt`).
    std::string tag;
    if (startswith(stem, kLog) && stem.size() > kLog.size()) {
        tag = stem.substr(kLog.size());
    } else if (endswith(stem, kExt) && stem.size() > kStem.size() + kExt.size()) {
        tag = stem.substr(kStem.size(), stem.size() - kStem.size() - kExt.size());
    }
    switch (readtag(tag, n.number, n.when)) {
    case Tag::Number:
        n.kind = LogKind::Numbered;
        break;
    case Tag::Date:
        n.kind = LogKind::Dated;
        break;
    case Tag::BadDate:
        return odd(kNoDate, packing);
    case Tag::None:
        return odd(kNotARotation, packing);
    }
    n.packing = packing;
    return n;
}

const char* packingname(Packing p) {
    switch (p) {
    case Packing::None: return "";
    case Packing::Gzip: return "gzip";
    case Packing::Bzip2: return "bzip2";
    case Packing::Xz: return "xz";
    case Packing::Zstd: return "zstd";
    case Packing::Lz4: return "lz4";
    case Packing::Compress: return "compress";
    }
    return "";
}

bool packingreadable(Packing p) { return p == Packing::None || p == Packing::Gzip; }

LogSet orderlogs(const std::vector<std::string>& names) {
    LogSet set;
    std::vector<LogFile> found;
    for (const std::string& name : names) {
        LogName n = classifylog(name);
        if (n.kind == LogKind::Odd) set.odd.push_back(OddLog{name, n.why});
        if (n.kind == LogKind::Current || n.kind == LogKind::Numbered || n.kind == LogKind::Dated)
            found.push_back(LogFile{name, n});
    }
    // One rotation in several packings: the most readable one is read (plain before
    // gzip before the rest), the others are copies of it.
    auto stem = [](const LogFile& f) {
        Packing p;
        return unpacked(lower(f.name), p);
    };
    std::map<std::string, const LogFile*> best;
    for (const LogFile& f : found) {
        const LogFile*& b = best[stem(f)];
        if (!b || f.what.packing < b->what.packing || (f.what.packing == b->what.packing && f.name < b->name)) b = &f;
    }
    for (const LogFile& f : found) {
        const LogFile* b = best[stem(f)];
        if (f.what.packing == b->what.packing) {
            set.logs.push_back(f);
        } else {
            set.odd.push_back(OddLog{f.name, "the same rotation as " + b->name + ", which is read instead"});
        }
    }
    std::sort(set.logs.begin(), set.logs.end(), readsbefore);
    std::sort(set.odd.begin(), set.odd.end(), [](const OddLog& a, const OddLog& b) { return a.name < b.name; });
    return set;
}
