// The rule of the debts: each caller who paid and was not served ([NO OPTION]) held
// against owed.dat and the later entries of the logs: settled by the door at a later
// call, owed (the door serves it at the caller's next call), taken by a door that stopped
// before it recorded the settlement (check and serve), or to serve by hand.
#pragma once

#include <vector>

#include "check/facts.h"
#include "check/findings.h"

struct Debts {
    std::vector<CheckServe> toserve;     // one per ID and tier, its how and owed.dat line set
    std::vector<CheckSettled> settled;   // one per settlement
};

// The [NO OPTION] entries as the logs hold them (each with its settlement, if any),
// owed.dat's last line of each ID, whether the door runs with BYHAND, and the IDs each
// tier's logs hold an entry of. An ID with [NO OPTION] entries and no settlement after
// the last is one caller, waiting since the first of those entries. An owed.dat debt
// whose [NO OPTION] entry the logs no longer hold (a rotation removed) is told from its
// line, unless it is PAID and the logs hold another entry of the ID: settled.
Debts ruledebts(const std::vector<CheckServe>& nooptions, const CheckOwed& owed, bool byhand,
                const IdSet judged[3]);
