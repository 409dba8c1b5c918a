// openactivity and readactivity: activity.log read once in blocks, each line parsed as it
// streams; what is kept is bounded: the few entries no validation log holds, and one
// sign per wrong ID of the page's last entries.
#include "check/readactivity.h"

#include <cstring>
#include <set>
#include <utility>

#include "check/blockread.h"
#include "check/readlog.h"
#include "check/readsales.h"
#include "check/texts.h"

namespace {

// Each line of the open file as its bytes, its line end dropped (a CR before it stays),
// with its number: read in blocks, a line of any length, up to the end of the file or a
// Ctrl-Z. A line within one block is handed over in place.
template <typename Take>
void eachline(FileReading& f, Take take) {
    Blocks b{&f};
    std::string across;  // a line that runs on into the next block
    long number = 1;
    for (;;) {
        if (b.head == b.tail && !refill(b)) break;
        const char* s = b.buf.get() + b.head;
        size_t n = b.tail - b.head;
        const char* lf = static_cast<const char*>(std::memchr(s, '\n', n));
        size_t piece = lf ? static_cast<size_t>(lf - s) : n;
        const char* z = static_cast<const char*>(std::memchr(s, 0x1A, piece));
        if (z) piece = static_cast<size_t>(z - s);
        if (!lf || z) {
            across.append(s, piece);
            b.head += z ? n : piece;
            if (z) break;  // a Ctrl-Z ends the text
            continue;
        }
        if (across.empty()) {
            take(s, piece, number++);
        } else {
            across.append(s, piece);
            take(across.data(), across.size(), number++);
            across.clear();
        }
        b.head += piece + 1;
    }
    if (!across.empty()) take(across.data(), across.size(), number);
}

// The line without its ^A codes and CR.
std::string stripped(const char* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        if (p[i] == 0x01) {
            i++;
        } else if (p[i] != '\r') {
            out += p[i];
        }
    }
    return out;
}

bool startswith(const std::string& s, const char* head) { return s.compare(0, std::strlen(head), head) == 0; }

// The caller named by a line of the kinds that carry a name and no entry: the lock-out
// ("H Kivado: Possible ID hacking by <name> on <time>") and a call's start and end
// ("! User: <name> entered Kivado on <time>", "~ User: <name> exited Kivado on <time>").
// Empty for any other line. A ctime text is 24 characters.
std::string callerof(const std::string& line, bool& lockout) {
    static const char* const heads[] = {"H Kivado: Possible ID hacking by ", "! User: ", "~ User: "};
    static const char* const tails[] = {" on ", " entered Kivado on ", " exited Kivado on "};
    for (int k = 0; k < 3; k++) {
        size_t head = std::strlen(heads[k]), tail = std::strlen(tails[k]);
        if (!startswith(line, heads[k]) || line.size() < head + tail + 24) continue;
        size_t end = line.size() - 24 - tail;
        if (line.compare(end, tail, tails[k]) != 0) continue;
        lockout = k == 0;
        return loggedname(line.substr(head, end - head));
    }
    return "";
}

bool sameentry(const LogEntry& a, const LogEntry& b) {
    return a.when == b.when && a.id == b.id && a.kind == b.kind && a.name == b.name && a.tiertext == b.tiertext;
}

// The wrong IDs of log.last and what activity.log shows after each: its twin opens it;
// the caller's next line in activity.log decides it, a lock-out entry or anything else.
struct Signs {
    std::vector<const LogEntry*> wanted;
    std::vector<LockoutSign>* signs;
    std::vector<bool> open;
    long opened = 0;  // how many are open: most lines of a long log find none

    void caller(const std::string& name, bool lockout) {
        for (size_t i = 0; opened > 0 && i < wanted.size(); i++) {
            if (!open[i] || wanted[i]->name != name) continue;
            (*signs)[i].lockedout = lockout;
            open[i] = false;
            opened--;
        }
    }
    void entry(const LogEntry& e) {
        caller(e.name, false);
        if (e.kind != "[NOT VALID]") return;
        for (size_t i = 0; i < wanted.size(); i++) {
            if ((*signs)[i].twin || !sameentry(*wanted[i], e)) continue;
            (*signs)[i].twin = true;
            open[i] = true;
            opened++;
            break;
        }
    }
};

// An entry that took an ID: one no validation log holds becomes judged, and a sale or a
// caller to serve.
void takeid(CheckActivity& a, const LogEntry& e, long line, const CheckList lists[3], CheckLog& log) {
    a.judged++;
    long slot = idslot(e.id);
    if (slot < 0) return;
    bool fits = false, known = false;
    for (int t = 0; t < 3; t++) {
        if (!entryfits(e.tiertext, t + 1) || !(lists[t].codes.present || lists[t].used.present)) continue;
        fits = true;
        known = known || has(log.judged[t], slot);
    }
    if (!fits || known) return;
    for (int t = 0; t < 3; t++) {
        if (entryfits(e.tiertext, t + 1) && (lists[t].codes.present || lists[t].used.present)) put(log.judged[t], slot);
    }
    if (e.kind == "[NO OPTION]") {
        a.nooptionsonlyhere++;
        log.nooptions.push_back(CheckServe{e.id, e.name, e.tiertext, e.when, a.file.name, line});
        return;
    }
    notesale(log, e);
    a.onlyheretotal++;
    if (a.onlyhere.size() < static_cast<size_t>(kKeptOfAKind)) a.onlyhere.push_back(CheckActivityOnly{e, line});
}

// The debts activity.log settles: a [VALIDATED] entry after a [NO OPTION] entry of the
// same ID in activity.log itself (its own, or the twin of one in a validation log) settles
// it, when zolp_log.txt could not be written at the settlement.
struct Settling {
    std::set<long> owing;                           // the IDs of the [NO OPTION] entries known
    std::set<std::pair<long, std::string>> seen;    // those met here so far, with their times

    void entry(std::vector<CheckServe>& nooptions, const LogEntry& e, const std::string& file, long line) {
        long slot = idslot(e.id);
        if (owing.count(slot) == 0) return;
        if (e.kind == "[NO OPTION]") {
            seen.insert({slot, e.when});
        } else if (e.kind == "[VALIDATED]") {
            settledebts(nooptions, e, file, line, [&](const CheckServe& n) {
                return (n.file == file && n.line < line) || seen.count({slot, n.when}) > 0;
            });
        }
    }
};

}  // namespace

std::string loggedname(const std::string& name) {
    std::string s = name.substr(0, 20);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

bool openactivity(CheckActivity& a, FileReading& f) {
    a.file.name = kActivityLog;
    if (!openpresent(f, a.file, a.warnings)) return false;
    if (!letgo(f)) {
        // It cannot be read without a hold: it is opened again after the validation logs
        // rather than kept from the doors meanwhile.
        closereading(f);
        f = FileReading{};
    }
    return true;
}

void readactivity(CheckActivity& a, FileReading& f, const CheckList lists[3], CheckLog& log) {
    if (!a.file.present || !a.file.readable) return;
    if (f.fd < 0) {
        if (!openpresent(f, a.file, a.warnings)) return;
        letgo(f);
    }
    Signs signs;
    signs.signs = &a.signs;
    for (const LogEntry& e : log.last) {
        if (e.kind == "[NOT VALID]") signs.wanted.push_back(&e);
    }
    a.signs.assign(signs.wanted.size(), LockoutSign{});
    signs.open.assign(signs.wanted.size(), false);
    Settling settling;
    for (const CheckServe& n : log.nooptions) settling.owing.insert(idslot(n.id));
    LogEntry e;
    std::string scratch;
    eachline(f, [&](const char* line, size_t n, long number) {
        if (parseentry(line, n, e, scratch)) {
            signs.entry(e);
            if (e.kind != "[NOT VALID]") takeid(a, e, number, lists, log);
            // After takeid: a [NO OPTION] entry here alone is among the known ones now.
            if (e.kind == "[NO OPTION]" && idslot(e.id) >= 0) settling.owing.insert(idslot(e.id));
            settling.entry(log.nooptions, e, a.file.name, number);
            return;
        }
        // Only the lines of a call's start and end and of the lock-out name a caller, and
        // they matter only after a wrong ID that is asked about.
        if (signs.wanted.empty() || !memmem(line, n, "Kivado", 6)) return;
        bool lockout = false;
        std::string name = callerof(stripped(line, n), lockout);
        if (!name.empty()) signs.caller(name, lockout);
    });
    closereading(f);
}
