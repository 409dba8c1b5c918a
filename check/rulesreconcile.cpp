// The reconciliation of the ID lists with the validation log, on the readers' sets of IDs.
// The door marks an ID, appends it to the used list, then logs "[VALIDATED]" or "[NO
// OPTION]": a door stopped between two of these steps leaves a trace here.
#include "check/rulesreconcile.h"

#include <algorithm>

#include "check/readlog.h"
#include "check/texts.h"

ListsRead listsread(const CheckList lists[3], const CheckLog& log) {
    ListsRead ok;
    ok.log = !(log.haslog && !log.readable);
    for (int t = 0; t < 3; t++) {
        ok.codes[t] = !unread(lists[t].codes);
        ok.used[t] = !unread(lists[t].used);
    }
    return ok;
}

namespace {

// Of the 64 IDs from slot 64 * i on, those found twice among the lists that were read.
uint64_t twiceword(const CheckList lists[3], const ListsRead& ok, size_t i) {
    uint64_t one = 0, two = 0;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        // An ID in flight is not unused again in its own tier (see readtier).
        uint64_t unused = ok.codes[t] ? word(cl.unused, i) & ~(ok.used[t] ? word(cl.inflight, i) : 0) : 0;
        for (uint64_t x : {unused, ok.used[t] ? word(cl.usedids, i) : 0}) {
            two |= one & x;
            one |= x;
        }
        two |= (ok.codes[t] ? word(cl.unusedtwice, i) : 0) | (ok.used[t] ? word(cl.usedtwice, i) : 0);
    }
    return two;
}

}  // namespace

bool listedtwice(const CheckList lists[3], const ListsRead& ok, const std::string& id) {
    long slot = idslot(id);
    return slot >= 0 && (twiceword(lists, ok, static_cast<size_t>(slot) >> 6) >> (slot & 63) & 1) != 0;
}

TwiceIds twiceids(const CheckList lists[3], const ListsRead& ok) {
    TwiceIds twice;
    for (size_t i = 0; i < kIdWords; i++) {
        uint64_t two = twiceword(lists, ok, i);
        if (two == 0) continue;
        twice.total += __builtin_popcountll(two);
        for (; two != 0 && twice.slots.size() < static_cast<size_t>(kKeptOfAKind); two &= two - 1) {
            twice.slots.push_back(static_cast<long>(i * 64) + __builtin_ctzll(two));
        }
    }
    return twice;
}

PlacesWanted placeswanted(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, const TwiceIds& twice,
                          const std::set<std::string>& served) {
    PlacesWanted want;
    want.served = &served;
    want.twice = twice.slots;
    want.entries = log.unusedagain;
    want.judged = log.judged;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        bool resoldhere = false;
        for (const CheckResold& x : log.unusedagain) resoldhere = resoldhere || x.codes == cl.codes.name;
        want.codes[t] = cl.codes.present && ok.codes[t] && (resoldhere || !twice.slots.empty());
        // Any used ID this tier has no entry for?
        bool look = ok.log && ok.used[t] && !cl.usedids.w.empty();
        bool any = false;
        for (size_t i = 0; look && i < cl.usedids.w.size() && !any; i++) {
            any = (cl.usedids.w[i] & ~word(log.judged[t], i)) != 0;
        }
        want.unjudged[t] = look && any;
        want.used[t] = cl.used.present && ok.used[t] && (want.unjudged[t] || !twice.slots.empty());
    }
    return want;
}

std::string unloggedtext(const CheckUnlogged& u) {
    return "ID " + shown(u.id) +
           " was marked used but zolp_log.txt has neither a [VALIDATED] nor a [NO OPTION] entry for it: the door "
           "stopped before it recorded the redemption, before or after it put the account change in place; check and "
           "serve: look at the account of the caller who redeemed it, and serve the caller by hand only if the change "
           "is not there";
}

// Taken without a log entry. A log that is missing has no entry; one that could not be
// read may have them all.
Findings<CheckUnlogged> ruleunlogged(const CheckList lists[3], const CheckLog& log, const ListsRead& ok,
                                     const ListPlaces& places, long lines[3]) {
    Findings<CheckUnlogged> f;
    for (int t = 0; t < 3; t++) lines[t] = 0;
    if (!ok.log) {
        f.skipped.push_back("IDs taken without a log entry (check and serve): not looked for, as " + unreadlog(log) +
                            " could not be read");
        return f;
    }
    for (int t = 0; t < 3; t++) {
        if (!ok.used[t]) {
            f.skipped.push_back("IDs taken without a log entry (check and serve) in " + lists[t].used.name +
                                ": not looked for, as it could not be read");
            continue;
        }
        lines[t] = places.unjudgedlines[t];
        f.total += lines[t];
        f.items.insert(f.items.end(), places.unjudged[t].begin(), places.unjudged[t].end());
    }
    return f;
}

Warnings unloggedwarnings(const CheckList lists[3], const std::vector<CheckUnlogged>& left, const long lines[3]) {
    Warnings w;
    for (int t = 0; t < 3; t++) {
        const std::string& used = lists[t].used.name;
        std::string kind = used + ": IDs taken without a log entry";
        long texts = 0;
        for (const CheckUnlogged& u : left) {
            if (u.file != used || texts == kKeptOfAKind) continue;
            warnkind(w, kind, used, u.line, unloggedtext(u));
            texts++;
        }
        // Only the kept ones have their texts; the rest are counted under the kind.
        countmore(w, kind, lines[t] - texts);
    }
    return w;
}

// Marks without a used-list line. A used list that is missing has no line; one that
// could not be read may have a line for every mark.
Findings<CheckStrayMark> rulestraymarks(const CheckList lists[3], const ListsRead& ok) {
    Findings<CheckStrayMark> f;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        if (!ok.codes[t] || !ok.used[t]) {
            f.skipped.push_back("marks without a used-list line in " + cl.codes.name + ": not looked for, as " +
                                (!ok.codes[t] ? std::string("it") : cl.used.name) + " could not be read");
            continue;
        }
        if (cl.marks <= cl.usedlines) continue;
        warn(f.warnings, cl.codes.name, 0,
             fmtstring("%ld lines are marked used but %s has %ld IDs: %ld IDs were marked and never appended (the door "
                       "stopped between the two); the marks hide the IDs, so the marked lines are listed: find their "
                       "IDs in the imported ID lists",
                       cl.marks, cl.used.name.c_str(), cl.usedlines, cl.marks - cl.usedlines));
        f.total += cl.marks;
        f.items.insert(f.items.end(), cl.firstmarks.begin(), cl.firstmarks.end());
    }
    return f;
}

// Why an ID is listed twice, from where it stands in the lists that were read.
std::string twicewhy(const CheckList lists[3], const ListsRead& ok, long slot) {
    bool inused = false, inunused = false, usedtwice = false;
    int tiersin = 0;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        bool c = ok.codes[t] && has(cl.unused, slot) && !(ok.used[t] && has(cl.inflight, slot));
        bool u = ok.used[t] && has(cl.usedids, slot);
        tiersin += c || u ? 1 : 0;
        inused = inused || u;
        inunused = inunused || c;
        usedtwice = usedtwice || (ok.used[t] && has(cl.usedtwice, slot));
    }
    if (tiersin > 1) return "is in the lists of two tiers";
    if (inused && inunused) return "was redeemed and is unused again: it can be redeemed a second time";
    if (usedtwice) return "was redeemed twice";
    return "is in the code list twice: it can be redeemed twice";
}

// IDs found twice. Those found among the lists that were read stand; a list that could
// not be read is left out.
Findings<CheckDuplicate> ruleduplicates(const CheckList lists[3], const ListsRead& ok, const TwiceIds& twice,
                                        const ListPlaces& places) {
    Findings<CheckDuplicate> f;
    f.total = twice.total;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        if (!ok.codes[t]) f.skipped.push_back("IDs listed twice: " + cl.codes.name + " left out, as it could not be read");
        if (!ok.used[t]) f.skipped.push_back("IDs listed twice: " + cl.used.name + " left out, as it could not be read");
    }
    for (size_t k = 0; k < twice.slots.size(); k++) {
        long slot = twice.slots[k];
        std::vector<IdAt> at = places.twice[k];
        // The order of the first reads: each tier's code list, then its used list.
        std::stable_sort(at.begin(), at.end(), [](const IdAt& a, const IdAt& b) {
            return a.tier != b.tier ? a.tier < b.tier : (!a.used && b.used);
        });
        std::string where;
        for (const IdAt& a : at) where += (where.empty() ? "" : ", ") + fmtstring("%s line %ld", a.file.c_str(), a.line);
        std::string id = slotid(slot);
        f.items.push_back(CheckDuplicate{id, where});
        // At its second place; one that is gone since the first read is told without.
        const IdAt* second = at.size() > 1 ? &at[1] : at.empty() ? nullptr : &at[0];
        warnkind(f.warnings, "IDs listed twice", second ? second->file : lists[0].codes.name,
                 second ? static_cast<int>(second->line) : 0,
                 "ID " + shown(id) + " " + twicewhy(lists, ok, slot) + " (" + where + ")");
    }
    countmore(f.warnings, "IDs listed twice", twice.total - static_cast<long>(twice.slots.size()));
    return f;
}

// Validated in the log, yet unused again in the tier's code list.
Findings<CheckResold> ruleresold(const CheckList lists[3], const CheckLog& log, const ListsRead& ok,
                                 const ListPlaces& places, std::vector<std::string>& lognotes) {
    Findings<CheckResold> f;
    f.total = log.unusedagaintotal;
    if (!ok.log) {
        lognotes.push_back("IDs validated and unused again in a code list: looked for only in the entries that could "
                           "be read, as " + unreadlog(log) + " could not be read");
    }
    for (int t = 0; t < 3; t++) {
        if (!ok.codes[t] && lists[t].codes.present && ok.log) {
            f.skipped.push_back("IDs validated in zolp_log.txt and unused again in " + lists[t].codes.name +
                                ": not looked for, as it could not be read");
        }
    }
    for (size_t k = 0; k < log.unusedagain.size(); k++) {
        CheckResold x = log.unusedagain[k];
        x.codeline = k < places.codelines.size() ? places.codelines[k] : 0;
        f.items.push_back(x);
        std::string where = x.codeline > 0 ? fmtstring("%s line %ld", x.codes.c_str(), x.codeline) : x.codes;
        warnkind(f.warnings, "IDs validated and unused again", x.logfile, static_cast<int>(x.logline),
                 "ID " + shown(x.id) + " has a [VALIDATED] entry (" + shown(x.tiertext) + ", " + shown(x.when) +
                     ") but " + where +
                     " shows it unused again (a code list restored or imported again?): it can be redeemed and sold "
                     "a second time; mark it used");
    }
    countmore(f.warnings, "IDs validated and unused again", f.total - static_cast<long>(log.unusedagain.size()));
    return f;
}
