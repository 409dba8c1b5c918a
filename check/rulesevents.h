// The rules of the events that cost money: the callers to serve by hand (a [NO OPTION]
// entry), the IDs the sysop has served by hand (served.txt), and an ID taken without an
// entry told apart from one that a door still running may yet serve.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/facts.h"
#include "check/findings.h"
#include "check/readwrites.h"

// The callers to serve and the IDs without an entry that served.txt lists are cleared;
// how many were.
long ruleserved(const std::set<std::string>& served, std::vector<CheckServe>& toserve,
                std::vector<CheckUnlogged>& unlogged);

// The IDs whose entries date the lines (see LineDating), each with the tier its line's
// list is of: an entry of another tier tells nothing.
std::map<std::string, int> datingids(const std::vector<CheckUnlogged>& unlogged, const std::vector<LineDating>& datings,
                                     const CheckList lists[3]);

// The latest moment (whole seconds) at which each line can have been written: its
// list's last write, and sooner the entry of the later line that dates it.
std::vector<int64_t> latestwrites(const std::vector<LineDating>& datings, const std::map<std::string, int64_t>& logged);

// The IDs without an entry split into those a running door may still serve and the
// rest, with a warning when more are in progress than the running doors can hold.
struct InProgress {
    std::vector<CheckInProgress> items;
    std::vector<CheckUnlogged> left;  // no running door can serve them: check and serve
    Warnings warnings;
};
InProgress ruleinprogress(const std::vector<CheckUnlogged>& unlogged, const std::vector<CheckRunning>& running,
                          const std::vector<int64_t>& latest);

// The note when node.dab could not be read, before the lists or after them: no ID
// without an entry is told to check and serve then.
std::string nodesunreadnote();

// A warning for each caller who paid and was not served, as its debt is served: by hand,
// owed (the door serves it at the caller's next call), taken by a door that stopped
// (check and serve), or not told as owed.dat could not be read.
Warnings ruletoserve(const std::vector<CheckServe>& toserve);
// The words of that warning, which the listing and the page show too.
std::string debttext(const CheckServe& s);
