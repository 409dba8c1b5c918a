// The reconciliation of the ID lists with the validation log, on the readers' sets of IDs.
// The door marks an ID, appends it to the used list, then logs "[VALIDATED]" or "[NO
// OPTION]": a door stopped between two of these steps leaves a trace here.
#include "check/rulesreconcile.h"

#include <algorithm>
#include <iterator>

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

// Of the 64 IDs from slot 64 * i on, those on an unused line of tier t's code list, less
// those in flight: sold while the list was read, they are gone from it.
uint64_t unusedword(const CheckList& cl, const ListsRead& ok, int t, size_t i) {
    return ok.codes[t] ? word(cl.unused, i) & ~word(cl.inflight, i) : 0;
}

// The same IDs in any used list that was read: redeemed once already.
uint64_t usedword(const CheckList lists[3], const ListsRead& ok, size_t i) {
    uint64_t used = 0;
    for (int t = 0; t < 3; t++) used |= ok.used[t] ? word(lists[t].usedids, i) : 0;
    return used;
}

// Of tier t's unused IDs (unusedword), those sold already: redeemed (used), or with a
// [VALIDATED] entry of the tier.
uint64_t soldword(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, int t, size_t i, uint64_t used) {
    return unusedword(lists[t], ok, t, i) & (used | word(log.unusedagainids[t], i));
}

// The tiers (bit t) in whose code list the ID of the slot is unused and sold already.
int soldtiers(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, long slot) {
    size_t i = static_cast<size_t>(slot) >> 6;
    uint64_t used = usedword(lists, ok, i);
    int tiers = 0;
    for (int t = 0; t < 3; t++) tiers |= (soldword(lists, log, ok, t, i, used) >> (slot & 63) & 1) << t;
    return tiers;
}

// Up to kKeptOfAKind of the set bits of x (slots from 64 * i on) into kept.
void keepslots(std::vector<long>& kept, uint64_t x, size_t i) {
    for (; x != 0 && kept.size() < static_cast<size_t>(kKeptOfAKind); x &= x - 1) {
        kept.push_back(static_cast<long>(i * 64) + __builtin_ctzll(x));
    }
}

}  // namespace

bool listedtwice(const CheckList lists[3], const ListsRead& ok, const std::string& id) {
    long slot = idslot(id);
    return slot >= 0 && (twiceword(lists, ok, static_cast<size_t>(slot) >> 6) >> (slot & 63) & 1) != 0;
}

TwiceIds twiceids(const CheckList lists[3], const CheckLog& log, const ListsRead& ok) {
    TwiceIds twice;
    std::vector<long> sold, only;  // the kept ones of each kind
    for (size_t i = 0; i < kIdWords; i++) {
        uint64_t two = twiceword(lists, ok, i);
        uint64_t used = usedword(lists, ok, i), again = 0;
        for (int t = 0; t < 3; t++) again |= soldword(lists, log, ok, t, i, used);
        if ((two | again) == 0) continue;
        twice.total += __builtin_popcountll(two | again);
        twice.sold += __builtin_popcountll(again);
        keepslots(sold, again, i);
        keepslots(only, two & ~again, i);
    }
    std::merge(sold.begin(), sold.end(), only.begin(), only.end(), std::back_inserter(twice.slots));
    return twice;
}

void rulestock(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, CheckStock stock[3]) {
    for (int t = 0; t < 3; t++) stock[t] = CheckStock{};
    for (size_t i = 0; i < kIdWords; i++) {
        uint64_t used = usedword(lists, ok, i);
        for (int t = 0; t < 3; t++) {
            if (!ok.codes[t] || lists[t].unused.w.empty()) continue;
            stock[t].ids += __builtin_popcountll(unusedword(lists[t], ok, t, i));
            stock[t].sold += __builtin_popcountll(soldword(lists, log, ok, t, i, used));
            stock[t].twice += __builtin_popcountll(word(lists[t].unusedtwice, i) & ~word(lists[t].inflight, i));
        }
    }
}

PlacesWanted placeswanted(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, const TwiceIds& twice,
                          const std::set<std::string>& served) {
    PlacesWanted want;
    want.served = &served;
    want.twice = twice.slots;
    want.judged = log.judged;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        want.codes[t] = cl.codes.present && ok.codes[t] && !twice.slots.empty();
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

// Why an ID is listed twice (and not sold again), from where it stands in the lists that
// were read.
std::string twicewhy(const CheckList lists[3], const ListsRead& ok, long slot) {
    bool usedtwice = false;
    int tiersin = 0;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        bool c = ok.codes[t] && has(cl.unused, slot) && !(ok.used[t] && has(cl.inflight, slot));
        bool u = ok.used[t] && has(cl.usedids, slot);
        tiersin += c || u ? 1 : 0;
        usedtwice = usedtwice || (ok.used[t] && has(cl.usedtwice, slot));
    }
    if (tiersin > 1) return "is in the lists of two tiers";
    if (usedtwice) return "was redeemed twice";
    return "is in the code list twice: it can be redeemed twice";
}

namespace {

// The warning of an ID sold already and unused again in the code list of tier t, at its
// unused line there: the line to mark.
void warnsold(Warnings& w, const CheckList& cl, const std::string& id, const std::vector<IdAt>& at,
              const CheckResold* entry, const std::string& where) {
    const IdAt* line = nullptr;
    for (const IdAt& a : at) {
        if (a.file == cl.codes.name && !a.used) {
            line = &a;
            break;
        }
    }
    std::string sold = entry ? " ([VALIDATED] entry " + shown(entry->tiertext) + ", " + shown(entry->when) + ")" : "";
    // Two unused lines of a sold ID: marking both would leave a mark without a used-list line.
    bool twice = has(cl.unusedtwice, idslot(id));
    warnkind(w, "IDs sold and unused again", cl.codes.name, line ? static_cast<int>(line->line) : 0,
             "ID " + shown(id) + " was sold" + sold + " and " + cl.codes.name +
                 " shows it unused again (a code list restored or imported again?): it can be redeemed and sold a "
                 "second time; " + (twice ? "mark it used on one line and remove the others" : "mark it used") +
                 " (" + where + ")");
}

}  // namespace

// IDs listed twice or sold again. Those found among the lists that were read stand; a
// list that could not be read is left out, and so are the entries of a log that could not.
Findings<CheckDuplicate> ruleduplicates(const CheckList lists[3], const CheckLog& log, const ListsRead& ok,
                                        const TwiceIds& twice, const ListPlaces& places) {
    Findings<CheckDuplicate> f;
    f.total = twice.total;
    for (int t = 0; t < 3; t++) {
        const CheckList& cl = lists[t];
        if (!ok.codes[t]) f.skipped.push_back("IDs listed twice: " + cl.codes.name + " left out, as it could not be read");
        if (!ok.used[t]) f.skipped.push_back("IDs listed twice: " + cl.used.name + " left out, as it could not be read");
    }
    if (!ok.log) {
        f.skipped.push_back("IDs validated and unused again in a code list: looked for only in the entries that could "
                            "be read, as " + unreadlog(log) + " could not be read");
    }
    for (int t = 0; t < 3; t++) {
        if (!ok.codes[t] && lists[t].codes.present && ok.log) {
            f.skipped.push_back("IDs validated in zolp_log.txt and unused again in " + lists[t].codes.name +
                                ": not looked for, as it could not be read");
        }
    }
    long sold = 0, only = 0;  // the warnings of each kind
    for (size_t k = 0; k < twice.slots.size(); k++) {
        long slot = twice.slots[k];
        std::vector<IdAt> at = k < places.twice.size() ? places.twice[k] : std::vector<IdAt>{};
        // The order of the first reads: each tier's code list, then its used list.
        std::stable_sort(at.begin(), at.end(), [](const IdAt& a, const IdAt& b) {
            return a.tier != b.tier ? a.tier < b.tier : (!a.used && b.used);
        });
        std::string where;
        for (const IdAt& a : at) where += (where.empty() ? "" : ", ") + fmtstring("%s line %ld", a.file.c_str(), a.line);
        std::string id = slotid(slot);
        int tiers = soldtiers(lists, log, ok, slot);
        int t = tiers != 0 ? __builtin_ctz(static_cast<unsigned>(tiers)) : -1;  // the first tier it is sold again in
        const CheckResold* entry = nullptr;  // its entry there
        for (const CheckResold& x : log.unusedagain) {
            if (idslot(x.id) != slot) continue;
            where += (where.empty() ? "" : ", ") + fmtstring("%s line %ld", x.logfile.c_str(), x.logline);
            if (t >= 0 && !entry && x.codes == lists[t].codes.name) entry = &x;
        }
        f.items.push_back(CheckDuplicate{id, where, t >= 0});
        if (t >= 0) {
            warnsold(f.warnings, lists[t], id, at, entry, where);
            sold++;
            continue;
        }
        // At its second place; one that is gone since the first read is told without.
        const IdAt* second = at.size() > 1 ? &at[1] : at.empty() ? nullptr : &at[0];
        warnkind(f.warnings, "IDs listed twice", second ? second->file : lists[0].codes.name,
                 second ? static_cast<int>(second->line) : 0,
                 "ID " + shown(id) + " " + twicewhy(lists, ok, slot) + " (" + where + ")");
        only++;
    }
    countmore(f.warnings, "IDs sold and unused again", twice.sold - sold);
    countmore(f.warnings, "IDs listed twice", twice.total - twice.sold - only);
    return f;
}
