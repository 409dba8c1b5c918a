// The rules that hold the ID lists against the validation log: IDs taken without an entry,
// marks without a used-list line, IDs listed twice or sold and unused again, and the stock
// that is left. A rule that needs a file that could not be read says what it left out
// instead of a result.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "check/facts.h"
#include "check/findings.h"
#include "check/readlists.h"

// Which findings can be looked for: a file that is missing has no line; one that could
// not be read may have them all.
struct ListsRead {
    bool log = true;
    bool codes[3] = {true, true, true};
    bool used[3] = {true, true, true};
};
ListsRead listsread(const CheckList lists[3], const CheckLog& log);

// IDs found twice among the lists that were read (in two tiers, twice in one list, used
// and unused again), or sold already and shown unused again in a code list (in a used
// list, or with a [VALIDATED] entry of the tier): each ID once, of one kind, sold again
// when it is. The first kKeptOfAKind of each kind, in the order of their slots, and how
// many there are of both kinds and of those sold again.
struct TwiceIds {
    std::vector<long> slots;
    long total = 0;
    long sold = 0;
};
TwiceIds twiceids(const CheckList lists[3], const CheckLog& log, const ListsRead& ok);
// Whether the ID is found twice among the lists (sold again from a log entry alone is not).
bool listedtwice(const CheckList lists[3], const ListsRead& ok, const std::string& id);

// Each tier's code list against what was sold (see CheckStock): what the door counts as
// its stock, one per line, less the lines it can never sell anew. A tier whose code list
// could not be read gets nothing.
void rulestock(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, CheckStock stock[3]);

// What the second reads must find for the findings: the places of the IDs found twice or
// sold and unused again, and the used-list lines of IDs without an entry in the tiers
// that have any, but for those served lists.
PlacesWanted placeswanted(const CheckList lists[3], const CheckLog& log, const ListsRead& ok, const TwiceIds& twice,
                          const std::set<std::string>& served);

// A finding list as the listing and the page show it: the first few, how many there
// are, the notes of what was not looked for, and the warnings.
template <typename T>
struct Findings {
    std::vector<T> items;
    long total = 0;
    std::vector<std::string> skipped;
    Warnings warnings;
};

// IDs taken without an entry: neither [VALIDATED] nor [NO OPTION] in any log. lines gets
// how many lines of each tier's used list they are (the items keep the first few). The
// warnings come once served.txt and the doors still running have cleared theirs (see
// unloggedwarnings).
Findings<CheckUnlogged> ruleunlogged(const CheckList lists[3], const CheckLog& log, const ListsRead& ok,
                                     const ListPlaces& places, long lines[3]);
// The warnings of the IDs without an entry that are left: of each used list the first
// few with their texts, and the rest of its lines left (lines[t]) counted.
Warnings unloggedwarnings(const CheckList lists[3], const std::vector<CheckUnlogged>& left, const long lines[3]);
// The warning of an ID taken without an entry.
std::string unloggedtext(const CheckUnlogged& u);

// Marks without a used-list line: more marks in a code list than lines in its used list.
Findings<CheckStrayMark> rulestraymarks(const CheckList lists[3], const ListsRead& ok);

// IDs listed twice or sold again: one warning an ID, with every place the second reads
// found it and its [VALIDATED] entry; what a file that could not be read left out.
Findings<CheckDuplicate> ruleduplicates(const CheckList lists[3], const CheckLog& log, const ListsRead& ok,
                                        const TwiceIds& twice, const ListPlaces& places);
