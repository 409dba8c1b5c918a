// ruledebts: the door records each caller who paid and was not served in owed.dat (OWED),
// takes the debt under a hold before it serves it (PAID), and logs [VALIDATED] once the
// account change is in place. Which of these steps the files show decides who serves.
#include "check/rulesowed.h"

#include <set>
#include <string>
#include <utility>

#include "check/readsales.h"

namespace {

// How an open debt is served, from owed.dat's last line of its ID (nullptr: none).
DebtHow howserved(const CheckOwed& owed, const OwedLine* last, bool byhand) {
    if (unread(owed.file)) return DebtHow::Untold;
    if (!last) return DebtHow::ByHand;
    if (last->paid) return DebtHow::Taken;  // whatever the door does now, one took it and stopped
    return byhand ? DebtHow::ByHand : DebtHow::Owed;
}

const OwedLine* lastline(const CheckOwed& owed, const std::string& id) {
    auto it = owed.last.find(id);
    return it == owed.last.end() ? nullptr : &it->second;
}

}  // namespace

Debts ruledebts(const std::vector<CheckServe>& nooptions, const CheckOwed& owed, bool byhand,
                const IdSet judged[3]) {
    Debts d;
    std::set<std::string> ids;  // the IDs of every [NO OPTION] entry
    std::set<std::pair<std::string, long>> settlements;  // each settlement once: its log and line
    for (const CheckServe& n : nooptions) {
        ids.insert(n.id);
        if (!n.settledfile.empty()) {
            // The chain's first [NO OPTION] entry comes first: the rest are the same debt.
            if (settlements.insert({n.settledfile, n.settledline}).second) {
                d.settled.push_back(CheckSettled{n.id, n.name, n.tiertext, n.when, n.settledwhen, n.settledfile,
                                                 n.settledline});
            }
            continue;
        }
        bool seen = false;  // an open entry of the same debt came before: it waits since that one
        for (const CheckServe& s : d.toserve) seen = seen || (s.id == n.id && saletier(s.tiertext) == saletier(n.tiertext));
        if (seen) continue;
        CheckServe s = n;
        const OwedLine* last = lastline(owed, n.id);
        s.how = howserved(owed, last, byhand);
        s.owedline = last ? last->line : 0;
        d.toserve.push_back(s);
    }
    // The debts owed.dat holds whose entries the logs read no longer hold.
    for (const auto& [id, l] : owed.last) {
        if (ids.count(id) > 0) continue;
        long slot = idslot(id);
        if (l.paid && slot >= 0 && has(judged[l.tier - 1], slot)) {
            d.settled.push_back(CheckSettled{id, l.name, l.tiertext, l.whentext, "", "", 0});
            continue;
        }
        CheckServe s(id, l.name, l.tiertext, l.whentext, owed.file.name, l.line);
        s.how = howserved(owed, &l, byhand);
        s.owedline = l.line;
        d.toserve.push_back(s);
    }
    return d;
}
