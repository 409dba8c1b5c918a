// checklists: the code lists counted with the door's own count under a watch (line
// numbers, split lines, a last line without its line end), the used lists and the
// validation log read line by line, then the findings. The door marks an ID, then
// appends it to the used list, then, once the caller chose an option, puts the account
// change in place and logs "[VALIDATED]" (or logs "[NO OPTION]", the caller not
// served): a door stopped between two of these steps leaves a trace here. An ID in the
// used list without an entry may have been served or not, so it is one to check.
#include "check/reconcile.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "check/checkread.h"
#include "check/events.h"
#include "redeem/identry.h"
#include "redeem/tiers.h"

namespace {

// One ID where it stands.
struct IdAt {
    int tier;
    const char* file;
    int line;
    bool used;  // a used-list line, not an unused code-list line
};

// What the lists and the log hold, for the findings.
struct Lists {
    std::map<std::string, std::vector<IdAt>> ids;
    std::map<std::string, std::vector<std::string>> judged;  // ID: the tier texts of its entries
    std::vector<PieceAt> marks[3];                           // the marked lines of each code list
    std::vector<std::pair<std::string, int>> used[3];        // each used-list ID and its line
};

std::string dropcodes(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == 0x01) {
            i++;
        } else if (line[i] != '\r' && line[i] != '\n') {
            out += line[i];
        }
    }
    return out;
}

// The code list through countcodes, keeping each line it takes.
void readcodes(CheckReport& r, CheckList& cl, Lists& l) {
    FileReading f;
    if (!openpresent(f, cl.codes.c_str(), r, cl.present)) return;
    f.splitnote = "each piece is compared as an ID of its own, so no ID on this line is ever found";
    cl.count = countcodes(f.tf, &f.watch);
    for (const PieceAt& p : f.pieces) {
        if (!p.taken) {
            if (p.n > 0) {
                warn(r, f.name, p.line,
                     "the last line has no line end: the door never finds the ID on it (\"" + shown(p.bytes) +
                         "\"), nor counts it");
            }
            continue;
        }
        std::string text = piecetext(p).c_str();  // compared up to a NUL, as the door compares
        if (ismarked(text.c_str())) {
            l.marks[cl.tier - 1].push_back(p);
        } else if (!text.empty()) {
            l.ids[text].push_back(IdAt{cl.tier, f.name, p.line, false});
        }
    }
    cl.readable = closereading(f);
}

// The used list: one ID a line, as the door appends them.
void readused(CheckReport& r, CheckList& cl, Lists& l) {
    FileReading f;
    if (!openpresent(f, cl.used.c_str(), r, cl.usedpresent)) return;
    char buf[256];
    int line = 1;
    int n;
    while ((n = textgets(f.tf, buf, sizeof buf)) > 0) {
        bool lineend = buf[n - 1] == '\n';
        std::string id(buf);
        if (size_t lf = id.find('\n'); lf != std::string::npos) id.resize(lf);
        if (!id.empty()) {
            cl.usedlines++;
            l.used[cl.tier - 1].push_back({id, line});
            l.ids[id].push_back(IdAt{cl.tier, f.name, line, true});
        }
        if (lineend) line++;
    }
    cl.usedreadable = closereading(f);
}

void readlog(CheckReport& r, Lists& l) {
    // [events] Every validation log, the rotated ones first; validationlogs warns of
    // those it cannot read. Each [NO OPTION] entry is a caller to serve by hand.
    r.logreadable = true;
    for (const std::string& name : validationlogs(r)) {
        FileReading f;
        bool present = false;
        if (!openpresent(f, name.c_str(), r, present)) {
            r.haslog = r.haslog || present;
            r.logreadable = r.logreadable && !present;
            continue;
        }
        r.haslog = true;
        eachlogentry(f, [&](const LogEntry& entry, long line) {
            if (entry.kind == "[NOT VALID]") {
                r.notvalid++;
            } else {
                (entry.kind == "[VALIDATED]" ? r.validated : r.nooption)++;
                l.judged[entry.id].push_back(entry.tiertext);
            }
            notelogentry(r, entry, name, line);
        });
        r.logreadable = closereading(f) && r.logreadable;
    }
}

std::string trimmed(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// Whether an entry of the given amount text can be the tier's: $10 and $25 are the
// first two tiers', and the alternate amount may be either of them or anything else.
bool entryfits(const std::string& tiertext, int tier) {
    if (tier == 3) return true;
    return tiertext == (tier == 1 ? "$10" : "$25");
}

// Whether a file that is there could not be read, so that nothing that needs it is
// looked for.
bool unread(bool present, bool readable) { return present && !readable; }

void findunlogged(CheckReport& r, const Lists& l) {
    // A log that is missing has no entry; one that could not be read may have them all.
    if (unread(r.haslog, r.logreadable)) {
        r.skipped.push_back("IDs taken without a log entry (check and serve): not looked for, as " + unreadlog(r) +
                            " could not be read");  // [events] the log or a rotation of it
        return;
    }
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        if (unread(cl.usedpresent, cl.usedreadable)) {
            r.skipped.push_back("IDs taken without a log entry (check and serve) in " + cl.used +
                                ": not looked for, as it could not be read");
            continue;
        }
        for (const auto& [id, line] : l.used[t]) {
            bool judged = false;
            auto it = l.judged.find(id);
            if (it != l.judged.end()) {
                for (const std::string& text : it->second) judged = judged || entryfits(text, t + 1);
            }
            if (judged) continue;
            r.unlogged.push_back(CheckUnlogged{id, cl.used, line});
            warn(r, cl.used.c_str(), line,
                 "ID " + shown(id) +
                     " was marked used but zolp_log.txt has neither a [VALIDATED] nor a [NO OPTION] entry for it: "
                     "the door stopped before it recorded the redemption, before or after it put the account change "
                     "in place; check and serve: look at the account of the caller who redeemed it, and serve the "
                     "caller by hand only if the change is not there");
        }
    }
}

void findstraymarks(CheckReport& r, const Lists& l) {
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = r.lists[t];
        // A used list that is missing has no line; one that could not be read may have
        // a line for every mark.
        if (unread(cl.present, cl.readable) || unread(cl.usedpresent, cl.usedreadable)) {
            bool codes = unread(cl.present, cl.readable);
            r.skipped.push_back("marks without a used-list line in " + cl.codes + ": not looked for, as " +
                                (codes ? "it" : cl.used) + " could not be read");
            continue;
        }
        long marks = static_cast<long>(l.marks[t].size());
        if (marks <= cl.usedlines) continue;
        warn(r, cl.codes.c_str(), 0,
             fmtstring("%ld lines are marked used but %s has %ld IDs: %ld IDs were marked and never appended (the door "
                       "stopped between the two); the marks hide the IDs, so the marked lines are listed: find their "
                       "IDs in the imported ID lists",
                       marks, cl.used.c_str(), cl.usedlines, marks - cl.usedlines));
        for (const PieceAt& p : l.marks[t]) {
            std::string text = piecetext(p);
            size_t marklen = std::min(text.size(), sizeof kUsedMark - 1);
            r.straymarks.push_back(CheckStrayMark{cl.codes, p.line, text.substr(marklen)});
        }
    }
}

std::string places(const std::vector<IdAt>& at) {
    std::string s;
    for (const IdAt& a : at) s += (s.empty() ? "" : ", ") + fmtstring("%s line %d", a.file, a.line);
    return s;
}

// An ID found twice: in two tiers, twice in one list, or used and unused again. Those
// found among the lists that were read stand; a list that could not be read is left out.
void findduplicates(CheckReport& r, const Lists& l) {
    for (const CheckList& cl : r.lists) {
        for (const auto& [name, left] : {std::pair{&cl.codes, unread(cl.present, cl.readable)},
                                         std::pair{&cl.used, unread(cl.usedpresent, cl.usedreadable)}}) {
            if (left) r.skipped.push_back("IDs listed twice: " + *name + " left out, as it could not be read");
        }
    }
    for (const auto& [id, at] : l.ids) {
        if (at.size() < 2) continue;
        int unused = 0, used = 0;
        bool tiers = false;
        for (const IdAt& a : at) {
            (a.used ? used : unused)++;
            tiers = tiers || a.tier != at[0].tier;
        }
        std::string why;
        if (tiers) {
            why = "is in the lists of two tiers";
        } else if (used > 0 && unused > 0) {
            why = "was redeemed and is unused again: it can be redeemed a second time";
        } else if (used > 1) {
            why = "was redeemed twice";
        } else {
            why = "is in the code list twice: it can be redeemed twice";
        }
        std::string where = places(at);
        r.duplicates.push_back(CheckDuplicate{id, where});
        warn(r, at[1].file, at[1].line, "ID " + shown(id) + " " + why + " (" + where + ")");
    }
}

}  // namespace

void eachlogentry(FileReading& f, const std::function<void(const LogEntry&, long line)>& take) {
    char buf[1024];
    std::string line;
    long number = 1, first = 1;
    int n;
    while ((n = textgets(f.tf, buf, sizeof buf)) > 0) {
        if (line.empty()) first = number;
        line.append(buf, static_cast<size_t>(n));
        if (buf[n - 1] == '\n') number++;
        if (buf[n - 1] != '\n' && !f.tf.ended) continue;
        LogEntry entry;
        if (parseentry(line, entry)) take(entry, first);
        line.clear();
    }
}

bool parseentry(const std::string& raw, LogEntry& e) {
    std::string line = dropcodes(raw);
    static const char* const kinds[] = {"$ [VALIDATED] ID ", "$ [NO OPTION] ID ", "& [NOT VALID] ID "};
    for (const char* kind : kinds) {
        // The previous entry's closing codes lead the line; dropped, the entry starts it.
        std::string head = kind;
        if (line.compare(0, head.size(), head) != 0) continue;
        e.kind = head.substr(2, 11);
        bool notvalid = e.kind == "[NOT VALID]";
        size_t idend = line.find(' ', head.size());
        if (idend == std::string::npos) return false;
        e.id = line.substr(head.size(), idend - head.size());
        if (notvalid) {  // the ID padded with blanks to 7
            while (idend < line.size() && line[idend] == ' ' && idend < head.size() + 7) idend++;
        }
        // Then a blank, the caller's name padded to 20, a blank and the amount text.
        size_t text = idend + 1 + 20 + 1;
        if (text > line.size()) return false;
        e.name = trimmed(line.substr(idend + 1, 20));
        size_t textend = std::min(line.find(' ', text), line.size());
        e.tiertext = line.substr(text, textend - text);
        // Then blanks, the S of a special offer on a validated entry, and the time.
        size_t at = line.find_first_not_of(' ', textend);
        e.special = false;
        if (!notvalid && at != std::string::npos && line.compare(at, 2, "S ") == 0) {
            e.special = true;
            at = line.find_first_not_of(' ', at + 1);
        }
        e.when = at == std::string::npos ? "" : trimmed(line.substr(at));
        return true;
    }
    return false;
}

std::vector<LogEntry> lastentries(size_t n) {
    std::vector<LogEntry> last;
    CheckReport scratch;  // an open that fails is warned of by checklists
    if (n == 0) return last;
    std::deque<LogEntry> kept;
    for (const std::string& name : validationlogs(scratch)) {  // [events] the rotated logs first
        FileReading f;
        if (!openreading(f, name.c_str(), scratch, nullptr)) continue;
        eachlogentry(f, [&](const LogEntry& entry, long) {
            kept.push_back(entry);
            if (kept.size() > n) kept.pop_front();
        });
        closereading(f);
    }
    last.assign(kept.begin(), kept.end());
    return last;
}

void checklists(CheckReport& r) {
    Lists l;
    for (int t = 1; t <= 3; t++) {
        CheckList& cl = r.lists[t - 1];
        cl.tier = t;
        cl.codes = tiercodelist(t);
        cl.used = tierusedlist(t);
        readcodes(r, cl, l);
        readused(r, cl, l);
    }
    readlog(r, l);
    findunlogged(r, l);
    settleevents(r);  // [events] served.txt, the callers to serve, the doors still running
    findstraymarks(r, l);
    findduplicates(r, l);
}
