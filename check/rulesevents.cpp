// ruleserved, ruleinprogress, ruletoserve. A door waiting for its caller's option has its
// ID in the used list without an entry, exactly like a door that stopped there: only the
// BBS's node records tell the two apart, and only in part.
#include "check/rulesevents.h"

#include <algorithm>
#include <climits>

#include "check/texts.h"

long ruleserved(const std::set<std::string>& served, std::vector<CheckServe>& toserve,
                std::vector<CheckUnlogged>& unlogged) {
    long cleared = 0;
    std::erase_if(toserve, [&](const CheckServe& s) {
        bool listed = served.count(s.id) > 0;
        cleared += listed ? 1 : 0;
        return listed;
    });
    std::erase_if(unlogged, [&](const CheckUnlogged& u) {
        bool listed = served.count(u.id) > 0;
        cleared += listed ? 1 : 0;
        return listed;
    });
    return cleared;
}

std::map<std::string, int> datingids(const std::vector<CheckUnlogged>& unlogged, const std::vector<LineDating>& datings,
                                     const CheckList lists[3]) {
    std::map<std::string, int> wanted;
    for (size_t i = 0; i < unlogged.size(); i++) {
        if (datings[i].next.empty()) continue;
        for (int t = 0; t < 3; t++) {
            if (lists[t].used.name == unlogged[i].file) wanted[datings[i].next] = lists[t].tier;
        }
    }
    return wanted;
}

std::vector<int64_t> latestwrites(const std::vector<LineDating>& datings, const std::map<std::string, int64_t>& logged) {
    std::vector<int64_t> latest(datings.size(), INT64_MAX);
    for (size_t i = 0; i < datings.size(); i++) {
        if (datings[i].known) latest[i] = datings[i].mtime;
        auto it = datings[i].next.empty() ? logged.end() : logged.find(datings[i].next);
        if (it != logged.end()) latest[i] = std::min(latest[i], it->second);
    }
    return latest;
}

// An ID without an entry is in progress when a door running now started no later than
// its line can have been written: the door that wrote it may be that one, still at the
// option prompt. Every other one is an ID no running door can serve (each running door
// started after its line was written): check and serve. Node records were read before
// the lists and again after them, and a door seen in either counts, so a door that ended
// while the check read the files is not missed. Each door holds at most one ID at a
// time, so when more IDs are in progress than the running doors can hold, some of their
// callers were certainly not served: a warning says how many.
InProgress ruleinprogress(const std::vector<CheckUnlogged>& unlogged, const std::vector<CheckRunning>& running,
                          const std::vector<int64_t>& latest) {
    InProgress p;
    std::vector<CheckRunning> doors = running;
    std::sort(doors.begin(), doors.end(), [](const CheckRunning& a, const CheckRunning& b) { return a.start < b.start; });
    std::vector<int64_t> held;  // the latest writes of the IDs in progress
    for (size_t i = 0; i < unlogged.size(); i++) {
        const CheckUnlogged& u = unlogged[i];
        std::vector<const CheckRunning*> could;
        for (const CheckRunning& d : doors) {
            if (d.start <= latest[i]) could.push_back(&d);
        }
        if (could.empty()) {
            p.left.push_back(u);
            continue;
        }
        p.items.push_back(CheckInProgress{u.id, u.file, u.line, could.size() == 1 ? could[0]->node : 0,
                                          could[0]->since});
        held.push_back(latest[i]);
    }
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
        warn(p.warnings, p.items.front().file, 0,
             fmtstring("%ld IDs are taken without a log entry while only %ld running doors can still serve them: at "
                       "least %ld of these callers were not served; which ones shows once the doors have ended: check "
                       "again then",
                       static_cast<long>(held.size()), static_cast<long>(taken), unserved));
    }
    return p;
}

std::string nodesunreadnote() {
    return "IDs taken without a log entry (check and serve): not looked for, as node.dab could not be read: a door "
           "still at the option prompt cannot be told from one that stopped";
}

std::string debttext(const CheckServe& s) {
    std::string who = shown(s.name) + " paid " + shown(s.tiertext) + " (ID " + shown(s.id) + ", " + shown(s.when) + ")";
    switch (s.how) {
        case DebtHow::Owed:
            return "owed: served at the caller's next call: " + who +
                   " and was not served; owed.dat records the debt, and the door serves it when the caller next "
                   "calls; you may still serve the caller by hand, then add the ID to served.txt (the door then never "
                   "serves it)";
        case DebtHow::Taken:
            return "check and serve: " + who +
                   " and was not served; a door took the debt from owed.dat to serve it and stopped before it "
                   "recorded the settlement: the account change may be in place; look at the caller's account, serve "
                   "the caller by hand only if the change is not there, then add the ID to served.txt";
        case DebtHow::Untold:
            return "serve by hand, or the door may: " + who +
                   " and was not served; owed.dat could not be read, so whether the door serves the caller at the "
                   "next call cannot be told: check again once it can be read";
        case DebtHow::ByHand:
            break;
    }
    return "serve by hand: " + who +
           " and was not served: the caller left before choosing an option, or the account change could not be put in "
           "place; serve the caller by hand, then add the ID to served.txt";
}

Warnings ruletoserve(const std::vector<CheckServe>& toserve) {
    Warnings w;
    for (const CheckServe& s : toserve) {
        // A debt owed.dat tells is warned of at its line there.
        bool owedfile = s.how == DebtHow::Owed || s.how == DebtHow::Taken;
        warnkind(w, owedfile ? "callers owed" : "callers to serve by hand", owedfile ? "owed.dat" : s.file,
                 static_cast<int>(owedfile ? s.owedline : s.line), debttext(s));
    }
    return w;
}
