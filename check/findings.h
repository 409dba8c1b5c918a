// What kivado-check's rules find in the facts: records of each finding, for the listing
// and the page to show. Each finding that asks the sysop to act is a warning too.
#pragma once

#include <string>
#include <vector>

#include "check/facts.h"

// Marked and in the used list, but no validation entry: the used list's line.
using CheckUnlogged = UsedLine;

// An ID the lists hold more than once, or one sold already that a code list shows unused
// again: each ID once, with every place it was found.
struct CheckDuplicate {
    std::string id;
    std::string where;        // "10$code.dat line 3, 10$used.dat line 1, zolp_log.txt line 4"
    bool sold = false;        // sold, and unused again in a code list
};

// A tier's code list held against what was sold: the distinct IDs of its unused lines (an
// ID sold while the list was read left out: it is gone), those of them sold already (in
// a used list, or with a [VALIDATED] entry of the tier) and those on more than one line.
// The stock is the IDs never sold.
struct CheckStock {
    long ids = 0, sold = 0, twice = 0;
    long stock() const { return ids - sold; }
};

// Taken and not yet recorded while a door still runs.
struct CheckInProgress {
    std::string id;
    std::string file;         // the used list, and its line
    long line;
    int node;                 // the node whose door may still serve it; 0: any of several
    std::string since;        // when that door (the earliest of them) started, as far as
                              // the BBS's files tell; empty when they do not tell
};

// A redemption after which a caller ends worse off than one who never paid, or one of
// which that cannot be told.
struct CheckRegret {
    std::string file;
    int line;
    std::string text;
};

// What the BBS does to an account whose days end (its ctrl/main.ini) and every offered
// redemption judged against it: the figure at the top of the listing and of the page.
struct CheckExpiry {
    std::string mainini;      // the file that was read; empty when none was
    std::string unknown;      // why nothing can be told; empty when main.ini told it
    int newlevel = 0;         // [newuser] level: the caller who never expired
    int newdays = 0;          // [newuser] expiration_days; 0: new users never expire
    int expiredlevel = 0;     // [expired] level
    long judged = 0;          // the redemptions that give days or a level
    std::vector<CheckRegret> worse;   // each also a warning
    std::vector<CheckRegret> untold;  // cannot tell: a level that expires to a validation set
};
