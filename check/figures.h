// The figures both front ends show, computed once from the report: money from profit2.dat,
// each tier's stock and 30-day sales, the log's counts, callers to serve, warnings; each
// with a completeness mark: the files it rests on, and which could not be read.
#pragma once

#include <string>
#include <vector>

#include "check/report.h"
#include "platform/clock.h"

// The files a figure rests on, and those of them that are there but were not read whole.
struct Completeness {
    std::vector<std::string> needs;
    std::vector<std::string> unread;
    bool complete() const { return unread.empty(); }
};

// Sold, gross, the billing service's share and profit of a period. Gross is IDs x price;
// the share is the month's percent of it; profit is the door's own figure, what was left
// of each sale. An alternate-tier sale of an unknown amount adds to sold and profit only,
// and is counted in unpriced.
struct Money {
    long sold = 0;
    double gross = 0.0, share = 0.0, profit = 0.0;
    long unpriced = 0;
};

// One month entry of profit2.dat as it stands.
struct MonthFigures {
    int held = 0;             // the year the entry holds (the $10 entry's, which the door compares)
    int window = 0;           // the year of this month within the last 12 months
    long sold[3] = {};        // IDs per tier
    Money money;              // all three tiers
};

struct MoneyFigures {
    bool known = false;       // profit2.dat is there, read whole and one record long
    Money month, year, last12;
    MonthFigures months[12];  // January first
    bool altunpriced = false; // a month holds alternate-tier sales of an amount not known
    Completeness mark;        // profit2.dat
};

enum class StockLevel { NoneLeft, RunningOut, Enough, InStock };

struct TierFigures {
    bool offered = false;     // its code list is there
    long unused = 0, used = 0;
    Completeness counts;      // the code list
    long usedids = 0;
    Completeness usedcount;   // the used list
    // The [VALIDATED] entries of today and the 29 days before (kept only when the check
    // was made for the page), and the days the unused IDs last at that rate.
    long sold30 = 0;
    Completeness sales;       // the validation logs
    long lasts = -1;          // -1: no sale in the 30 days
    Completeness lastsmark;   // the code list and the logs
    StockLevel level = StockLevel::InStock;  // against --low (-1: none given)
};

// A file that figures rest on but that could not be read whole, and the figures it
// leaves uncertain, named as the front ends name them: the banner at the top of both.
struct UnreadFigures {
    std::string file;
    std::vector<std::string> figures;
};

struct Figures {
    MoneyFigures money;
    TierFigures tiers[3];
    long validated = 0, nooption = 0, notvalid = 0;
    Completeness entries;     // the validation logs
    long toserve = 0;         // [NO OPTION] callers and IDs taken without an entry, listed or only counted
    Completeness serve;       // the logs, the used lists, served.txt and node.dab
    long warnings = 0;        // every warning, those only counted under their kind too
    // The reconciliation: every used ID has its entry and no ID is listed twice, nothing
    // left out; and no sold ID is unused again.
    bool entriesfound = false;
    bool nothingresold = false;
    // Every file named unread by a mark above, in the order the marks first name them;
    // empty when every figure is complete.
    std::vector<UnreadFigures> unread;
};

Figures checkfigures(const CheckReport& r, const LocalTime& now, long low);

// The stock's level: none left, under low, at least low; in stock when no low is given.
StockLevel stocklevel(long unused, long low);

// The [VALIDATED] entries of each tier dated today or in the 29 days before now.
void soldlately(const std::vector<SaleDay>& days, const LocalTime& now, long sold[3]);

// The validation logs into c that can hold an entry of the day from or later: a log last
// written before that day holds none (its entries are older than its last write), so a
// figure of recent days does not rest on an old rotation that could not be read. A log
// whose last write is not known is needed.
void needlogssince(Completeness& c, const CheckLog& log, const LogDay& from);
