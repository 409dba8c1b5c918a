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

// When to order more IDs of a tier: on a day, at once, never told (no --low, or no sale
// in 30 days), or not told as the rate or the stock rests on a file not read whole.
enum class ReorderKind { None, Now, On, Incomplete };

struct CalendarDay {
    int year = 0, month = 0, day = 0;
};

struct TierFigures {
    bool offered = false;     // its code list is there
    long unused = 0, used = 0;  // the code list's lines: unused (an ID a caller can type) and marked used
    Completeness counts;      // the code list
    long usedids = 0;
    Completeness usedcount;   // the used list
    // The stock: the distinct IDs of the unused lines never sold. Of the unused lines'
    // IDs, sold: those sold already (in a used list, or validated), twice: those on more
    // than one line; while there are any, the list is not what it seems.
    long stock = 0, sold = 0, twice = 0;
    Completeness stockmark;   // the code list, the used lists and the validation logs
    // The [VALIDATED] entries of today and the 29 days before, and the days the stock
    // lasts at that rate.
    long sold30 = 0;
    Completeness sales;       // the validation logs
    long lasts = -1;          // -1: no sale in the 30 days
    Completeness lastsmark;   // the stock's files and the logs
    // The day the stock, spent at that rate, runs under --low.
    ReorderKind reorder = ReorderKind::None;
    CalendarDay reorderday;   // with ReorderKind::On
    StockLevel level = StockLevel::InStock;  // the stock against --low (-1: none given)
};

// A file that figures rest on but that could not be read whole, and the figures it
// leaves uncertain, named as the front ends name them: the banner at the top of both.
struct UnreadFigures {
    std::string file;
    std::vector<std::string> figures;
};

// A caller to serve by hand whom the files name, and how long they have waited: a
// [NO OPTION] entry, or an account change that the BBS never applied.
struct WaitingCaller {
    const CheckServe* entry = nullptr;     // the entry, or
    const NodeFinding* change = nullptr;   // the change (unapplied or unfinished)
    std::string who;          // the caller's name as the file holds it; empty when none names one
    std::string paid;         // the tier's amount text ("$25"); empty when not told
    std::string waited;       // "today", "3 days", "10 months", "2 years"; empty when not told
};

// One month of the log's sales, per tier: the IDs, the dollars their entries name and the
// IDs whose entry names no amount. recorded: the logs reach back into the month;
// partial: they begin after its first day.
struct SalesMonth {
    int year = 0, month = 0;  // month 1..12
    bool recorded = false, partial = false;
    long sold[3] = {};
    double gross[3] = {};
    long unpriced[3] = {};
};

// The chart's series: the last 12 months, oldest first and ending with this one, and the
// same months a year before, from the [VALIDATED] entries of the logs.
struct SalesChart {
    SalesMonth now[12], before[12];
    LogDay firstday;          // the earliest day the logs hold; year 0: no entry at all
    Completeness mark;        // the validation logs
};

struct Figures {
    long low = -1;            // --low: the stock's threshold; -1: none given
    MoneyFigures money;
    TierFigures tiers[3];
    long validated = 0, nooption = 0, notvalid = 0;
    Completeness entries;     // the validation logs
    // [NO OPTION] callers, IDs taken without an entry (listed or only counted) and account
    // changes the BBS never applied
    long toserve = 0;
    // Of them, the callers owed: the door serves them at their next call; the rest are the
    // sysop's to serve (by hand, or check and serve).
    long owed = 0;
    Completeness serve;       // the logs, the used lists, served.txt, owed.dat, node.dab, the node directories
    std::vector<WaitingCaller> waiting;  // the [NO OPTION] callers, then the changes never applied
    std::string nodesnotlooked;          // why the node directories were not looked into; empty: they were
    SalesChart chart;
    long warnings = 0;        // every warning, those only counted under their kind too
    // The reconciliation: every used ID has its entry and no ID is listed twice (nor sold
    // and unused again), nothing left out; and no sold ID is unused again.
    bool entriesfound = false;
    bool nothingresold = false;
    // Every file named unread by a mark above, in the order the marks first name them;
    // empty when every figure is complete.
    std::vector<UnreadFigures> unread;
};

Figures checkfigures(const CheckReport& r, const LocalTime& now, long low);

// What the findings say of one month entry's figures (m from 0), in words, the same for
// the listing and the page: sales not counted, counts the logs lack, a percentage
// changed after the sales, IDs sold twice.
std::vector<std::string> monthnotes(const CheckReport& r, const MonthFigures& mf, int m);

// The stock's level: none left, under low, at least low; in stock when no low is given.
StockLevel stocklevel(long unused, long low);

// The day, from today, that a stock spent at sold30 a month runs under low: the first
// day on which fewer than low are left, reckoned as the days it lasts are (whole days).
ReorderKind reorderday(long stock, long sold30, long low, const LocalTime& now, CalendarDay& day);

// The words of a tier's stock figures that the listing and the page both show, so that
// they never differ: the IDs sold in 30 days, the days the stock lasts, the reorder day
// ("" when there is none) and the status, and whether that status is a warning.
std::string sold30words(const TierFigures& f);
std::string lastswords(const TierFigures& f);
std::string reorderwords(const TierFigures& f);
std::string stockstatus(const TierFigures& f, long low, bool& warns);

// The [VALIDATED] entries of each tier dated today or in the 29 days before now.
void soldlately(const std::vector<SaleDay>& days, const LocalTime& now, long sold[3]);

// The validation logs into c that can hold an entry of the day from or later: a log last
// written before that day holds none (its entries are older than its last write), so a
// figure of recent days does not rest on an old rotation that could not be read. A log
// whose last write is not known is needed.
void needlogssince(Completeness& c, const CheckLog& log, const LogDay& from);

// The names of the files a figure needs that could not be read: "zolp_log.txt, 10$used.dat".
std::string unreadnames(const Completeness& c);

// How long a caller has waited since a day, in calendar days and months to now: "today",
// "1 day", "45 days", "2 months" to "23 months", then years; empty for no day or one
// after now.
std::string waitedwords(const LogDay& since, const LocalTime& now);

// The chart's series from the logs' sales per day (see SalesChart).
SalesChart saleschart(const CheckLog& log, const LocalTime& now);
