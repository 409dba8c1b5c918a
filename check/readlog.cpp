// The validation logs read once each, in blocks, into CheckLog: the door logs each
// redemption after its mark and its used-list line, so what the log holds is judged
// against the lists' snapshot by the rules; here the entries are only parsed and noted.
#include "check/readlog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "check/blockread.h"
#include "check/readsales.h"
#include "check/texts.h"
#include "platform/clock.h"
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

// The command that unpacks a rotation in place, leaving no copy behind.
std::string unpackcommand(Packing p, const std::string& name) {
    switch (p) {
        case Packing::Bzip2: return "bunzip2 " + name;
        case Packing::Xz: return "unxz " + name;
        case Packing::Zstd: return "unzstd --rm " + name;
        case Packing::Lz4: return "unlz4 --rm " + name;
        case Packing::Compress: return "uncompress " + name;
        case Packing::None:
        case Packing::Gzip: break;
    }
    return "";
}

// Why a rotation of a compressor kivado-check does not read is not read, and what to do.
std::string packedwhy(const LogFile& f) {
    return std::string("compressed with ") + packingname(f.what.packing) +
           ", which kivado-check does not read (it reads gzip, logrotate's own compression); the entries in it are "
           "left out: unpack it (" + unpackcommand(f.what.packing, f.name) +
           "), and let logrotate compress with gzip (no compresscmd)";
}

// Why a name that looks like a rotation is not read, and what to do.
std::string oddwhy(const OddLog& o) {
    return o.why + "; the entries in it, if any, are left out: move it out of the door's directory, or give it "
                   "logrotate's name if it is a rotation of zolp_log.txt";
}

void takename(void* ctx, const char* name) { static_cast<std::vector<std::string>*>(ctx)->push_back(name); }

// The door's calendar day of the file's last write; year 0 when it cannot be told. The
// process runs on the door's zone (see checkfiles).
LogDay lastwritten(const std::string& name) {
    int64_t secs = 0;
    if (!filemodified(name.c_str(), &secs) || secs < 0 || secs > static_cast<int64_t>(UINT32_MAX)) return {};
    LocalTime t = localtimeof(static_cast<uint32_t>(secs));
    return LogDay{t.year, t.month, t.day};
}

void addfile(CheckLog& log, const std::string& name, bool present) {
    log.files.push_back(FileState{name, present, false, ""});
    log.written.push_back(present ? lastwritten(name) : LogDay{});
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What one log's reading adds to log; lowest holds each tier's entries of IDs unused
// again with the lowest IDs so far.
struct LogReading {
    CheckLog& log;
    const CheckList* lists;
    bool forpage;
    std::deque<LogEntry> last;
    std::vector<CheckResold> lowest[3];
    std::set<long> owing;  // the IDs of the [NO OPTION] entries so far: few
};

// The entry among the tier's kept ones, in the order of their IDs; past kKeptOfAKind the
// highest goes. The warnings name the lowest IDs of what the lists hold twice or sold
// again, so the entry of each of those is among these.
void keeplowest(std::vector<CheckResold>& kept, CheckResold x) {
    long slot = idslot(x.id);
    auto at = std::find_if(kept.begin(), kept.end(), [&](const CheckResold& k) { return idslot(k.id) > slot; });
    if (at == kept.end() && kept.size() >= static_cast<size_t>(kKeptOfAKind)) return;
    kept.insert(at, std::move(x));
    if (kept.size() > static_cast<size_t>(kKeptOfAKind)) kept.pop_back();
}

// Whether the ID of a [VALIDATED] entry, which its tier has had an entry of before, was
// sold before: that entry was no [NO OPTION] one (its caller paid and was not served,
// and the sale was not counted). The IDs with two entries are few, and every [NO OPTION]
// entry is kept.
bool soldbefore(const CheckLog& log, const LogEntry& e) {
    int tier = saletier(e.tiertext);
    return std::none_of(log.nooptions.begin(), log.nooptions.end(),
                        [&](const CheckServe& n) { return n.id == e.id && saletier(n.tiertext) == tier; });
}

// One open validation log (zolp_log.txt or a rotation of it, named name). Each
// [NO OPTION] entry is also a caller to serve by hand.
void readlog(LogReading& g, FileReading& f, const std::string& name) {
    CheckLog& log = g.log;
    bool current = lower(name) == kLog;
    eachlogentry(f, [&](const LogEntry& entry, long line) {
        if (entry.kind == "[NO OPTION]") {
            log.nooptions.push_back(CheckServe{entry.id, entry.name, entry.tiertext, entry.when, name, line});
            g.owing.insert(idslot(entry.id));
        } else if (entry.kind == "[VALIDATED]" && g.owing.count(idslot(entry.id)) > 0) [[unlikely]] {
            // Every [NO OPTION] entry so far came before it: the logs are read oldest first.
            settledebts(log.nooptions, entry, name, line, [](const CheckServe&) { return true; });
        }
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
        unsigned before = 0;  // the tiers that had an entry of this ID before
        for (int t = 0; t < 3; t++) {
            const CheckList& cl = g.lists[t];
            if (!entryfits(entry.tiertext, t + 1) || !(cl.codes.present || cl.used.present)) continue;
            if (put(log.judged[t], slot)) before |= 1u << t;
            if (!validated) continue;
            // Validated, and unused in the snapshot of the tier's code list, not in
            // flight; in zolp_log.txt only an entry from before that snapshot. The
            // first such entry of an ID is the one told.
            if (cl.codes.readable && has(cl.unused, slot) && !has(cl.inflight, slot) &&
                (!current || cl.logbefore < 0 || f.at <= cl.logbefore) && !put(log.unusedagainids[t], slot)) {
                log.unusedagaintotal++;
                keeplowest(g.lowest[t], CheckResold{entry.id, entry.tiertext, entry.when, name, line, cl.codes.name});
            }
        }
        if (validated && (before >> saletier(entry.tiertext) & 1) != 0) [[unlikely]] {
            if (soldbefore(log, entry)) notesoldtwice(log, entry, name, line);
        }
    });
}

}  // namespace

void settledebts(std::vector<CheckServe>& nooptions, const LogEntry& validated, const std::string& file, long line,
                 const std::function<bool(const CheckServe&)>& before) {
    int tier = saletier(validated.tiertext);
    for (CheckServe& n : nooptions) {
        if (!n.settledfile.empty() || n.id != validated.id || saletier(n.tiertext) != tier || !before(n)) continue;
        n.settledwhen = validated.when;
        n.settledfile = file;
        n.settledline = line;
    }
}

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

std::vector<size_t> validationlogs(CheckLog& log) {
    std::vector<std::string> names;
    eachname(".", takename, &names);
    LogSet set = orderlogs(names);
    log.files.clear();
    log.written.clear();
    for (const OddLog& o : set.odd) {
        addfile(log, o.name, true);
        cannotread(log.warnings, log.files.back(), oddwhy(o));
    }
    std::vector<size_t> toread;
    for (const LogFile& f : set.logs) {
        addfile(log, f.name, true);
        if (packingreadable(f.what.packing)) {
            toread.push_back(log.files.size() - 1);
        } else {
            cannotread(log.warnings, log.files.back(), packedwhy(f));
        }
    }
    return toread;
}

bool openlog(OpenLog& o, FileState& s, Warnings& w) {
    if (!openpresent(o.f, s, w)) return false;
    letgo(o.f);  // doors only append to a log: the entries up to now are read without a hold
    if (classifylog(s.name).packing != Packing::Gzip) return true;
    if (!gzipbegin(o.gz, o.f.fd, o.f.readlimit)) {
        o.f.tf.failed = true;
        o.f.failure = o.gz.why;
        closereading(o.f);
        return false;
    }
    o.f.gzip = &o.gz;
    return true;
}

std::string unreadlog(const CheckLog& log) {
    for (const FileState& s : log.files) {
        if (unread(s)) return s.name;
    }
    return kLog;
}

namespace {

// What one log's reading adds to the log's figures, noted before it, so that a log
// that cannot be read to its end gives none of its entries: a gzip member's check comes
// after its bytes, and a plain file cut short by a failed read tells only part.
struct Before {
    long validated, nooption, notvalid, unusedagaintotal;
    std::vector<CheckServe> nooptions;  // few; a later log's [VALIDATED] settles some
    std::vector<SaleDay> saledays;
    LogDay firstday;
    std::deque<LogEntry> last;
    std::vector<CheckResold> lowest[3];
};

Before before(const LogReading& g) {
    const CheckLog& l = g.log;
    return Before{l.validated, l.nooption, l.notvalid, l.unusedagaintotal,
                  l.nooptions, l.saledays, l.firstday, g.last, {g.lowest[0], g.lowest[1], g.lowest[2]}};
}

// Back to what was noted. The IDs the log judged stay marked in log.judged, which is held
// against the lists only when every log was read whole; and in log.unusedagainids, so
// that an ID validated and unused again in the part read is not told at a later entry.
void takeback(LogReading& g, Before& b) {
    CheckLog& l = g.log;
    l.validated = b.validated;
    l.nooption = b.nooption;
    l.notvalid = b.notvalid;
    l.unusedagaintotal = b.unusedagaintotal;
    l.nooptions.swap(b.nooptions);
    l.saledays.swap(b.saledays);
    l.firstday = b.firstday;
    g.last.swap(b.last);
    for (int t = 0; t < 3; t++) g.lowest[t].swap(b.lowest[t]);
}

}  // namespace

void readlogs(CheckLog& log, const CheckList lists[3], bool forpage) {
    LogReading g{log, lists, forpage, {}, {}, {}};
    for (size_t i : validationlogs(log)) {
        FileState& s = log.files[i];
        OpenLog o;
        if (!openlog(o, s, log.warnings)) {
            // Listed a moment ago: moved since, as logrotate moves the logs along.
            if (!s.present) {
                s.present = true;
                cannotread(log.warnings, s, "it was moved away while the check ran (logrotate?): check again");
            }
            continue;
        }
        Before b = before(g);
        readlog(g, o.f, s.name);
        if (!closereading(o.f)) takeback(g, b);
    }
    log.haslog = std::any_of(log.files.begin(), log.files.end(), [](const FileState& s) { return s.present; });
    log.readable = std::none_of(log.files.begin(), log.files.end(), unread);
    log.last.assign(g.last.begin(), g.last.end());
    for (const std::vector<CheckResold>& kept : g.lowest) log.unusedagain.insert(log.unusedagain.end(), kept.begin(), kept.end());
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
