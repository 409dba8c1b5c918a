// The validation logs read once each, in blocks, into CheckLog: the door logs each
// redemption after its mark and its used-list line, so what the log holds is judged
// against the lists' snapshot by the rules; here the entries are only parsed and noted.
#include "check/readlog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "check/blockread.h"
#include "check/readsales.h"
#include "platform/fileinfo.h"

namespace {

const std::string kLog = "zolp_log.txt";

// The texts of an entry, as bytes between two places of the line without its codes.
void takeentry(const std::string& line, const char* head, LogEntry& e) {
    size_t headlen = std::strlen(head);
    e.kind.assign(head + 2, 11);
    bool notvalid = e.kind == "[NOT VALID]";
    size_t idend = line.find(' ', headlen);
    e.id.assign(line, headlen, idend - headlen);
    if (notvalid) {  // the ID padded with blanks to 7
        while (idend < line.size() && line[idend] == ' ' && idend < headlen + 7) idend++;
    }
    // Then a blank, the caller's name padded to 20, a blank and the amount text.
    size_t text = idend + 1 + 20 + 1;
    size_t nameend = idend + 1 + 20;
    while (nameend > idend + 1 && line[nameend - 1] == ' ') nameend--;
    e.name.assign(line, idend + 1, nameend - (idend + 1));
    size_t textend = std::min(line.find(' ', text), line.size());
    e.tiertext.assign(line, text, textend - text);
    // Then blanks, the S of a special offer on a validated entry, and the time.
    size_t at = line.find_first_not_of(' ', textend);
    e.special = false;
    if (!notvalid && at != std::string::npos && line.compare(at, 2, "S ") == 0) {
        e.special = true;
        at = line.find_first_not_of(' ', at + 1);
    }
    if (at == std::string::npos) {
        e.when.clear();
    } else {
        size_t end = line.find_last_not_of(' ');
        e.when.assign(line, at, end + 1 - at);
    }
}

bool alldigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Found {
    std::vector<std::string> dated, numbered, current;  // the logs that can be read
    std::vector<std::pair<std::string, std::string>> odd;  // the rest: name, why not read
};

void takename(void* ctx, const char* name) {
    Found& f = *static_cast<Found*>(ctx);
    std::string low = lower(name);
    if (low.compare(0, kLog.size(), kLog) != 0) return;
    std::string rest = low.substr(kLog.size());
    if (rest.empty()) {
        f.current.push_back(name);
    } else if (rest[0] == '.' && alldigits(rest.substr(1))) {
        f.numbered.push_back(name);
    } else if (rest[0] == '-' && alldigits(rest.substr(1))) {
        f.dated.push_back(name);
    } else {
        static const char* const packed[] = {".gz", ".bz2", ".xz", ".zst", ".z", ".lz4"};
        bool compressed = false;
        for (const char* p : packed) {
            std::string ext = p;
            compressed = compressed || (rest.size() > ext.size() && rest.compare(rest.size() - ext.size(), ext.size(), ext) == 0);
        }
        f.odd.push_back({name, compressed ? "compressed: kivado-check reads no compressed file, and the entries in "
                                            "it are left out; rotate zolp_log.txt without compression"
                                          : "not a rotation that kivado-check reads (zolp_log.txt.1, .2, ... or "
                                            "zolp_log.txt-<date>); move it out of the door's directory"});
    }
}

// The logs in the door's directory (the working directory), oldest first, and the rest.
Found findlogs() {
    Found f;
    eachname(".", takename, &f);
    std::sort(f.dated.begin(), f.dated.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    auto number = [](const std::string& n) { return std::strtoull(n.c_str() + kLog.size() + 1, nullptr, 10); };
    std::sort(f.numbered.begin(), f.numbered.end(),
              [&](const std::string& a, const std::string& b) { return number(a) > number(b); });
    return f;
}

std::vector<std::string> inorder(const Found& f) {
    std::vector<std::string> logs = f.dated;
    logs.insert(logs.end(), f.numbered.begin(), f.numbered.end());
    logs.insert(logs.end(), f.current.begin(), f.current.end());
    return logs;
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What one log's reading adds to log; validated holds each tier's [VALIDATED] IDs so
// far, so that an ID is told once, at its first entry.
struct LogReading {
    CheckLog& log;
    const CheckList* lists;
    IdSet* validated;
    bool forpage;
    std::deque<LogEntry> last;
};

// One open validation log (zolp_log.txt or a rotation of it, named name). Each
// [NO OPTION] entry is also a caller to serve by hand.
void readlog(LogReading& g, FileReading& f, const std::string& name) {
    CheckLog& log = g.log;
    bool current = lower(name) == kLog;
    letgo(f);  // doors only append to it: the entries up to now are read without a hold
    eachlogentry(f, [&](const LogEntry& entry, long line) {
        if (entry.kind == "[NO OPTION]") log.nooptions.push_back(CheckServe{entry.id, entry.name, entry.tiertext,
                                                                            entry.when, name, line});
        notesale(log, entry);
        if (log.firstday.year == 0) log.firstday = entryday(entry.when);
        if (g.forpage) {
            g.last.push_back(entry);
            if (g.last.size() > kLastEntries) g.last.pop_front();
        }
        if (entry.kind == "[NOT VALID]") {
            log.notvalid++;
            return;
        }
        bool validated = entry.kind == "[VALIDATED]";
        (validated ? log.validated : log.nooption)++;
        long slot = idslot(entry.id);
        if (slot < 0) return;
        unsigned seen = 0;  // the tiers that had this ID validated before
        for (int t = 0; t < 3; t++) {
            const CheckList& cl = g.lists[t];
            if (!entryfits(entry.tiertext, t + 1) || !(cl.codes.present || cl.used.present)) continue;
            put(log.judged[t], slot);
            if (!validated) continue;
            if (put(g.validated[t], slot)) {
                seen |= 1u << t;
                continue;
            }
            // Validated, and unused in the snapshot of the tier's code list, not in
            // flight; in zolp_log.txt only an entry from before that snapshot.
            if (cl.codes.readable && has(cl.unused, slot) && !has(cl.inflight, slot) &&
                (!current || cl.logbefore < 0 || f.at <= cl.logbefore)) {
                log.unusedagaintotal++;
                if (log.unusedagain.size() < static_cast<size_t>(kKeptOfAKind)) {
                    log.unusedagain.push_back(
                        CheckResold{entry.id, entry.tiertext, entry.when, name, line, cl.codes.name, 0});
                }
            }
        }
        // Its own tier sold it before: a second sale of one payment.
        if (seen != 0 && (seen >> saletier(entry.tiertext) & 1) != 0) [[unlikely]] notesoldtwice(log, entry, name, line);
    });
}

}  // namespace

bool entryfits(const std::string& tiertext, int tier) {
    if (tier == 3) return true;
    return tiertext == (tier == 1 ? "$10" : "$25");
}

bool parseentry(const char* raw, size_t n, LogEntry& e, std::string& line) {
    // The line without its codes and line end.
    line.resize(n);
    char* o = line.data();
    for (size_t i = 0; i < n; i++) {
        char c = raw[i];
        if (c == 0x01) {
            i++;
        } else if (c != '\r' && c != '\n') {
            *o++ = c;
        }
    }
    line.resize(static_cast<size_t>(o - line.data()));
    static const char* const kinds[] = {"$ [VALIDATED] ID ", "$ [NO OPTION] ID ", "& [NOT VALID] ID "};
    if (line.size() < 17 || line[2] != '[') return false;
    for (const char* kind : kinds) {
        // The previous entry's closing codes lead the line; dropped, the entry starts it.
        if (line.compare(0, 17, kind) != 0) continue;
        size_t idend = line.find(' ', 17);
        if (idend == std::string::npos) return false;
        size_t at = idend;
        if (kind[0] == '&') {
            while (at < line.size() && line[at] == ' ' && at < 17 + 7) at++;
        }
        if (at + 1 + 20 + 1 > line.size()) return false;
        takeentry(line, kind, e);
        return true;
    }
    return false;
}

bool parseentry(const std::string& raw, LogEntry& e) {
    std::string scratch;
    return parseentry(raw.data(), raw.size(), e, scratch);
}

void eachlogentry(FileReading& f, const std::function<void(const LogEntry&, long line)>& take) {
    Blocks b{&f};
    LogEntry entry;
    std::string scratch, longline;
    long line = 1;
    for (;;) {
        if (b.head == b.tail && !refill(b)) break;
        const char* s = b.buf.get() + b.head;
        size_t avail = b.tail - b.head;
        const char* lf = static_cast<const char*>(std::memchr(s, '\n', avail));
        size_t n = lf ? static_cast<size_t>(lf - s) + 1 : avail;
        // A Ctrl-Z ends the stream: the line up to it is the last.
        const char* z = static_cast<const char*>(std::memchr(s, 0x1A, n));
        if (z) {
            n = static_cast<size_t>(z - s);
            b.ended = true;
            lf = nullptr;
        }
        if (!lf && !b.ended && longline.size() + n < (size_t{1} << 20)) {
            // The line goes on in the next block.
            longline.append(s, n);
            b.head = b.tail;
            continue;
        }
        // Where the entry's line ends, the line end counted (a door's entry ends with
        // codes after its line end: they are the next line's start).
        f.at = b.read - static_cast<long>(b.tail - b.head) + static_cast<long>(n);
        if (!longline.empty() || !lf) {
            longline.append(s, n);
            if (parseentry(longline.data(), longline.size(), entry, scratch)) take(entry, line);
            longline.clear();
        } else if (parseentry(s, n, entry, scratch)) {
            take(entry, line);
        }
        b.head = z ? b.tail : b.head + n;
        if (lf) line++;
        if (z) break;
    }
    f.at = b.read;
    if (!longline.empty() && parseentry(longline.data(), longline.size(), entry, scratch)) take(entry, line);
}

std::vector<std::string> validationlogs(CheckLog& log) {
    Found f = findlogs();
    std::vector<std::string> logs = inorder(f);
    log.files.clear();
    for (const auto& [name, why] : f.odd) {
        log.files.push_back(FileState{name, true, false, ""});
        cannotread(log.warnings, log.files.back(), why);
        log.haslog = true;
        log.readable = false;
    }
    for (const std::string& name : logs) log.files.push_back(FileState{name, false, false, ""});
    return logs;
}

std::string unreadlog(const CheckLog& log) {
    for (const FileState& s : log.files) {
        if (unread(s)) return s.name;
    }
    return kLog;
}

void readlogs(CheckLog& log, const CheckList lists[3], bool forpage) {
    log.readable = true;
    std::vector<IdSet> validated(3);
    LogReading g{log, lists, validated.data(), forpage, {}};
    std::vector<std::string> names = validationlogs(log);
    size_t first = log.files.size() - names.size();
    for (size_t i = 0; i < names.size(); i++) {
        FileState& s = log.files[first + i];
        FileReading f;
        if (!openpresent(f, s, log.warnings)) {
            log.haslog = log.haslog || s.present;
            log.readable = log.readable && !s.present;
            continue;
        }
        log.haslog = true;
        readlog(g, f, s.name);
        log.readable = closereading(f) && log.readable;
    }
    log.last.assign(g.last.begin(), g.last.end());
}

namespace {

// The digits of s[from, from + n), blanks before them allowed; -1 when there are none or
// anything else.
int digitsat(const std::string& s, size_t from, size_t n) {
    int v = -1;
    for (size_t i = from; i < from + n; i++) {
        unsigned d = static_cast<unsigned char>(s[i]) - '0';
        if (d <= 9) {
            v = (v < 0 ? 0 : v * 10) + static_cast<int>(d);
        } else if (s[i] != ' ' || v >= 0) {
            return -1;
        }
    }
    return v;
}

// The day of a ctime text as the C library writes it, "Sun Jan  3 07:41:12 2027", read
// at its fixed places: every entry of a log of millions has one. Year 0 for another.
LogDay ctimeday(const std::string& when) {
    if (when.size() != 24 || when[3] != ' ' || when[7] != ' ' || when[10] != ' ' || when[13] != ':' ||
        when[16] != ':' || when[19] != ' ') {
        return {};
    }
    int day = digitsat(when, 8, 2), year = digitsat(when, 20, 4);
    if (day < 0 || year < 0 || digitsat(when, 11, 2) < 0 || digitsat(when, 14, 2) < 0 || digitsat(when, 17, 2) < 0)
        return {};
    for (int m = 0; m < 12; m++) {
        if (when.compare(4, 3, kMonths[m]) == 0) return LogDay{year, m + 1, day};
    }
    return {};
}

}  // namespace

LogDay entryday(const std::string& when) {
    LogDay fixed = ctimeday(when);
    if (fixed.year != 0) return fixed;
    char mon[4] = {0};
    int day = 0, year = 0;
    if (std::sscanf(when.c_str(), "%*3s %3s %d %*d:%*d:%*d %d", mon, &day, &year) != 3) return {};
    int month = 0;
    for (int m = 0; m < 12; m++) month = std::strcmp(mon, kMonths[m]) == 0 ? m + 1 : month;
    if (month == 0) return {};
    return LogDay{year, month, day};
}

double entryamount(const std::string& tiertext) {
    if (tiertext.size() < 2 || tiertext[0] != '$') return -1;
    char* end = nullptr;
    long v = std::strtol(tiertext.c_str() + 1, &end, 10);
    return *end == 0 && v > 0 ? static_cast<double>(v) : -1;
}

void addsale(std::vector<SaleDay>& days, const LogEntry& e) {
    if (e.kind != "[VALIDATED]") return;
    LogDay d = entryday(e.when);
    if (d.year == 0) return;
    int tier = e.tiertext == "$10" ? 0 : e.tiertext == "$25" ? 1 : 2;
    // Entries come in time order, so the day is nearly always the last one.
    if (days.empty() || days.back().year != d.year || days.back().month != d.month || days.back().day != d.day) {
        auto it = std::find_if(days.begin(), days.end(), [&](const SaleDay& x) {
            return x.year == d.year && x.month == d.month && x.day == d.day;
        });
        if (it == days.end()) {
            days.push_back(SaleDay{d.year, d.month, d.day, {0, 0, 0}});
        } else {
            std::rotate(it, it + 1, days.end());  // to the back, where the next one looks first
        }
    }
    SaleDay& day = days.back();
    day.sold[tier]++;
    double amount = entryamount(e.tiertext);
    if (amount > 0) {
        day.gross[tier] += amount;
    } else {
        day.unpriced[tier]++;
    }
}
