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

// Sold, gross, the billing service's share and profit of a period: the sales the door
// made and was paid for. A sale in the logs at the amount its entry names, one that
// profit2.dat counted and the logs lack at the tier's price; profit as profit2.dat
// recorded it, and for a sale it did not count what the month's percentage leaves
// (reckoned); the share is gross less profit. The second sale of an ID is left out (one
// payment), apart in twice. A tier's month with a sale of an unknown amount adds to sold
// and profit only, and is counted in unpriced.
struct Money {
    long sold = 0;
    double gross = 0.0, share = 0.0, profit = 0.0;
    long unpriced = 0;
    long reckoned = 0;        // sales profit2.dat did not count: their profit reckoned
    long twice = 0;           // second sales of an ID, left out: one payment for two
    double twicegross = 0.0;  // the dollars they were sold for
};

// One month entry of profit2.dat, with the logs' sales of the year its figures are of.
struct MonthFigures {
    int held = 0;             // the year the entry holds (the $10 entry's, which the door compares)
    int window = 0;           // the year of this month within the last 12 months
    long sold[3] = {};        // IDs per tier, as the entry stands
    int year = 0;             // the year of the money: the window's when the entry holds it or
                              // the logs hold sales of it, else the entry's
    long paid[3] = {};        // IDs per tier sold in that month of that year (see Money)
    Money money;              // all three tiers
};

struct MoneyFigures {
    bool known = false;       // profit2.dat is there, read whole and one record long
    int thisyear = 0, thismonth = 0;  // the month the check was made in (1 to 12)
    Money month, year, last12;
    MonthFigures months[12];  // January first
    bool altunpriced = false; // a month holds alternate-tier sales of an amount not known
    Completeness mark;        // profit2.dat, the validation logs and activity.log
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
};

Figures checkfigures(const CheckReport& r, const LocalTime& now, long low);

// What the findings say of one month entry's figures (m from 0), in words, the same for
// the listing and the page: sales not counted, counts the logs lack, a percentage
// changed after the sales, IDs sold twice.
std::vector<std::string> monthnotes(const CheckReport& r, const MonthFigures& mf, int m);

// The stock's level: none left, under low, at least low; in stock when no low is given.
StockLevel stocklevel(long unused, long low);

// The [VALIDATED] entries of each tier dated today or in the 29 days before now.
void soldlately(const std::vector<SaleDay>& days, const LocalTime& now, long sold[3]);
