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

// ---- Money: the validation logs held against profit2.dat ----

// One tier's month: the logs' sales and profit2.dat's entry.
struct TierMonth {
    bool compared = true;     // the logs tell this tier's sales apart (not when the alternate
                              // amount is $10 or $25: its entries read as that tier's)
    long logged = 0;          // the logs' [VALIDATED] entries dated in the month
    double loggedgross = 0.0; // the dollars their amount texts name
    long loggedunpriced = 0;  // those whose text names no amount
    long again = 0;           // of them, the second sales of an ID: one payment for two
    double againgross = 0.0;
    long counted = 0;         // profit2.dat's IDs redeemed, when its entry holds this year; else 0
    double recorded = 0.0;    // and the profit it recorded
    int percent = 0;          // the entry's percentage, whatever year it holds
};

// A calendar month of one year as the logs and profit2.dat hold it.
struct MonthLog {
    int year = 0, month = 0;  // month 1 to 12
    int heldyear = 0;         // the year profit2.dat's entry of the month holds (the $10 entry's,
                              // which the door compares before it starts the month afresh)
    bool complete = false;    // the logs were read whole and start before the month: every
                              // sale of it is in them
    TierMonth tiers[3];
};

// A tier's month whose logs hold more sales than profit2.dat counted: sales served and not
// counted. The files name them (sales), or only the sales they are among (the files cannot
// tell which: among of candidates), or neither when the logs could not be read again.
struct CheckUncounted {
    int year, month, tier;
    long logged, counted;
    int heldyear;                     // the entry holds another year: none of them counted
    std::vector<LoggedSale> sales;    // certainly not counted
    long among = 0;                   // how many more were not counted, of the candidates
    std::vector<LoggedSale> candidates;  // the latest kKeptSales of them
    long candidatetotal = 0;
    double profit = 0.0;              // what the uncounted sales leave at the month's percentage
};

// A tier's month whose logs hold every sale and fewer than profit2.dat counted.
struct CheckOvercounted {
    int year, month, tier;
    long logged, counted;
};

// A tier's month whose sales were all counted, at a profit that the month's percentage of
// today does not give: the percentage changed after (some of) them, or a hand edit.
struct CheckPercentNote {
    int year, month, tier;
    double gross, recorded;
    int percent;
};

// ---- Debts: the callers who paid and were not served at once ----

// A caller who paid and was not served, whom the door served at a later call: a
// [NO OPTION] entry followed by a [VALIDATED] entry of the same ID and tier. No served.txt
// line is needed.
struct CheckSettled {
    std::string id, name, tiertext;
    std::string nooption, served;  // the times of the first [NO OPTION] entry and of the [VALIDATED] one
    std::string file;              // the [VALIDATED] entry's log, and its line
    long line = 0;
};
