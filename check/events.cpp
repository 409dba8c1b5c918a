// The callers to serve by hand, served.txt, the redemptions still in progress, and the
// rotated validation logs. A door marks the ID, appends it to the used list, waits for
// the caller's option and only then logs the entry: while it waits, its ID is in the
// used list without an entry, exactly like the ID of a door that stopped there. Only
// the BBS's node records tell the two apart, and only in part (see findinprogress).
#include "check/events.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "check/bbsfiles.h"
#include "check/checkread.h"
#include "platform/clock.h"
#include "platform/fileinfo.h"

namespace {

const std::string kLog = "zolp_log.txt";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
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

// A ctime text (without its line end) as seconds, the latest local time it can name:
// in the hour that a change of clocks repeats, the later of the two.
int64_t ctimesecs(const std::string& text) {
    char day[4], month[4];
    int mday, hour, minute, second, year;
    if (std::sscanf(text.c_str(), "%3s %3s %d %d:%d:%d %d", day, month, &mday, &hour, &minute, &second, &year) != 7)
        return -1;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int m = -1;
    for (int i = 0; i < 12; i++) m = std::string(month) == months[i] ? i : m;
    if (m < 0) return -1;
    int64_t best = -1;
    for (int dst : {0, 1}) {
        std::tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = m;
        tm.tm_mday = mday;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = dst;
        std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1) || t < 0 || t > UINT32_MAX) continue;
        LocalTime back = localtimeof(static_cast<uint32_t>(t));
        if (back.year == year && back.month == m + 1 && back.day == mday && back.hour == hour &&
            back.minute == minute && back.second == second)
            best = std::max<int64_t>(best, t);
    }
    return best;
}

std::set<std::string> readserved(CheckReport& r) {
    std::set<std::string> ids;
    FileReading f;
    if (!openpresent(f, kServedFile, r, r.served.present)) return ids;
    char buf[256];
    std::string line;
    int n;
    while ((n = textgets(f.tf, buf, sizeof buf)) > 0) {
        line.append(buf, static_cast<size_t>(n));
        if (buf[n - 1] != '\n' && !f.tf.ended) continue;
        size_t from = line.find_first_not_of(" \t");
        if (from != std::string::npos && line[from] != '#') {
            std::string id = line.substr(from, line.find_first_of(" \t\r\n", from) - from);
            if (!id.empty() && ids.insert(id).second) r.served.ids++;
        }
        line.clear();
    }
    r.served.readable = closereading(f);
    if (!r.served.readable) ids.clear();
    return ids;
}

// Drop the "check and serve" warning of an unlogged ID.
void dropwarning(CheckReport& r, const CheckUnlogged& u) {
    std::string head = "ID " + shown(u.id) + " was marked used";
    std::erase_if(r.warnings, [&](const CheckWarning& w) {
        return w.file == u.file && w.line == u.line && w.text.compare(0, head.size(), head) == 0;
    });
}

bool fits(const std::string& tiertext, int tier) { return tier == 3 || tiertext == (tier == 1 ? "$10" : "$25"); }

// The latest moment (whole seconds) at which each unlogged ID's used-list line can have
// been written: the used list's last write, and sooner the entry of a later line of the
// same list (appended after it, under the same hold of the code list, and logged after
// its own append). Lines of IDs listed twice tell nothing: their entry may be the other's.
std::vector<int64_t> latestwrites(CheckReport& r) {
    std::vector<int64_t> latest(r.unlogged.size(), INT64_MAX);
    std::set<std::string> twice;
    for (const CheckDuplicate& d : r.duplicates) twice.insert(d.id);
    std::map<std::string, int> tierof;
    for (const CheckList& cl : r.lists) tierof[cl.used] = cl.tier;
    std::map<std::string, std::set<long>> unloggedlines;
    for (const CheckUnlogged& u : r.unlogged) unloggedlines[u.file].insert(u.line);
    std::vector<std::string> next(r.unlogged.size());  // the ID of the first later logged line
    std::map<std::string, int> wanted;                  // those IDs, with their tier
    CheckReport scratch;  // the files were read once already, and warned of then
    for (auto& [file, lines] : unloggedlines) {
        int64_t mtime;
        bool known = filemodified(file.c_str(), &mtime);
        // This file's unlogged IDs by their lines; the list is streamed, and those whose
        // line is passed wait (pending) for the next line that tells: one not unlogged
        // itself, of an ID not listed twice.
        std::vector<size_t> here;
        for (size_t i = 0; i < r.unlogged.size(); i++) {
            if (r.unlogged[i].file != file) continue;
            if (known) latest[i] = mtime;
            here.push_back(i);
        }
        std::stable_sort(here.begin(), here.end(),
                         [&](size_t a, size_t b) { return r.unlogged[a].line < r.unlogged[b].line; });
        size_t passed = 0;
        std::vector<size_t> pending;
        FileReading f;
        if (openreading(f, file.c_str(), scratch, nullptr)) {
            letgo(f);  // doors only append to it: the lines up to now are read without a hold
            char buf[256];
            long line = 1;
            int n;
            while ((f.readlimit < 0 || texttell(f.tf) < f.readlimit) && (n = textgets(f.tf, buf, sizeof buf)) > 0) {
                while (passed < here.size() && r.unlogged[here[passed]].line < line) pending.push_back(here[passed++]);
                std::string id(buf);
                if (size_t lf = id.find('\n'); lf != std::string::npos) id.resize(lf);
                if (!id.empty() && !pending.empty() && lines.count(line) == 0 && twice.count(id) == 0) {
                    for (size_t i : pending) next[i] = id;
                    wanted[id] = tierof[file];
                    pending.clear();
                }
                if (buf[n - 1] == '\n') line++;
            }
            closereading(f);
        }
    }
    if (wanted.empty()) return latest;
    std::map<std::string, int64_t> logged;
    for (const std::string& name : r.logfiles) {  // the logs the check read, not a new look
        FileReading f;
        if (!openreading(f, name.c_str(), scratch, nullptr)) continue;
        letgo(f);  // doors only append to it: read without a hold
        eachlogentry(f, [&](const LogEntry& e, long) {
            auto it = wanted.find(e.id);
            if (e.kind == "[NOT VALID]" || it == wanted.end() || !fits(e.tiertext, it->second)) return;
            int64_t t = ctimesecs(e.when);
            if (t >= 0) logged[e.id] = std::max(logged.count(e.id) ? logged[e.id] : 0, t);
        });
        closereading(f);
    }
    for (size_t i = 0; i < r.unlogged.size(); i++) {
        auto it = next[i].empty() ? logged.end() : logged.find(next[i]);
        if (it != logged.end()) latest[i] = std::min(latest[i], it->second);
    }
    return latest;
}

// An unlogged ID is in progress when a door running now started no later than its line
// can have been written: the door that wrote it may be that one, still at the option
// prompt. Every other unlogged ID is one no running door can serve (each running door
// started after its line was written): check and serve. Node records were read before
// the lists and again now, and a door seen in either counts, so a door that ended while
// the check read the files is not missed. Each door holds at most one ID at a time, so
// when more IDs are in progress than the running doors can hold, some of their callers
// were certainly not served: a warning says how many.
void findinprogress(CheckReport& r) {
    if (r.unlogged.empty() || r.ctrldir.empty()) return;
    bool before = r.nodesread;
    bool now = readrunning(r);
    if (!before || !now) {
        r.skipped.push_back("IDs taken without a log entry (check and serve): not looked for, as node.dab could not be "
                            "read: a door still at the option prompt cannot be told from one that stopped");
        for (const CheckUnlogged& u : r.unlogged) dropwarning(r, u);
        r.unlogged.clear();
        return;
    }
    if (r.running.empty()) return;
    std::vector<CheckRunning> doors = r.running;
    std::sort(doors.begin(), doors.end(), [](const CheckRunning& a, const CheckRunning& b) { return a.start < b.start; });
    std::vector<int64_t> latest = latestwrites(r);
    std::vector<CheckUnlogged> left;
    std::vector<int64_t> held;  // the latest writes of the IDs in progress
    for (size_t i = 0; i < r.unlogged.size(); i++) {
        const CheckUnlogged& u = r.unlogged[i];
        std::vector<const CheckRunning*> could;
        for (const CheckRunning& d : doors) {
            if (d.start <= latest[i]) could.push_back(&d);
        }
        if (could.empty()) {
            left.push_back(u);
            continue;
        }
        dropwarning(r, u);
        r.inprogress.push_back(CheckInProgress{u.id, u.file, u.line, could.size() == 1 ? could[0]->node : 0,
                                               could[0]->since});
        held.push_back(latest[i]);
    }
    r.unlogged = left;
    // The most IDs the running doors can hold: each door one, and only an ID whose line
    // came after its start. The earliest-bounded ID first takes any door there is for it.
    std::sort(held.begin(), held.end());
    size_t eligible = 0, taken = 0;
    for (int64_t t : held) {
        while (eligible < doors.size() && doors[eligible].start <= t) eligible++;
        if (taken < eligible) taken++;
    }
    if (taken < held.size()) {
        long unserved = static_cast<long>(held.size() - taken);
        warn(r, r.inprogress.front().file.c_str(), 0,
             fmtstring("%ld IDs are taken without a log entry while only %ld running doors can still serve them: at "
                       "least %ld of these callers were not served; which ones shows once the doors have ended: check "
                       "again then",
                       static_cast<long>(held.size()), static_cast<long>(taken), unserved));
    }
}

}  // namespace

std::vector<std::string> validationlogs(CheckReport& r) {
    Found f = findlogs();
    std::vector<std::string> logs = inorder(f);
    r.logfiles.clear();
    for (const auto& [name, why] : f.odd) {
        r.logfiles.push_back(name);
        cannotread(r, name, why);
        r.haslog = true;
        r.logreadable = false;
    }
    r.logfiles.insert(r.logfiles.end(), logs.begin(), logs.end());
    return logs;
}

std::string unreadlog(const CheckReport& r) {
    for (const std::string& name : r.logfiles) {
        if (r.unreadable.count(name) > 0) return name;
    }
    return kLog;
}

void notelogentry(CheckReport& r, const LogEntry& e, const std::string& file, long line) {
    if (e.kind == "[NO OPTION]") r.toserve.push_back(CheckServe{e.id, e.name, e.tiertext, e.when, file, line});
}

void settleevents(CheckReport& r) {
    std::set<std::string> served = readserved(r);
    std::erase_if(r.toserve, [&](const CheckServe& s) {
        bool cleared = served.count(s.id) > 0;
        r.served.cleared += cleared ? 1 : 0;
        return cleared;
    });
    std::erase_if(r.unlogged, [&](const CheckUnlogged& u) {
        if (served.count(u.id) == 0) return false;
        r.served.cleared++;
        dropwarning(r, u);
        return true;
    });
    findinprogress(r);
    for (const CheckServe& s : r.toserve) {
        warnkind(r, "callers to serve by hand", s.file.c_str(), static_cast<int>(s.line),
             "serve by hand: " + shown(s.name) + " paid " + shown(s.tiertext) + " (ID " + shown(s.id) + ", " +
                 shown(s.when) +
                 ") and was not served: the caller left before choosing an option, or the account change could not "
                 "be put in place; serve the caller by hand, then add the ID to served.txt");
    }
}
