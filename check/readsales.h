// The logs' sales for the money figures: each [VALIDATED] entry noted on its day, the
// second sale of an ID apart, and a second read of the validation logs for the sales of
// the few months whose sales profit2.dat did not all count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/facts.h"

// The tier a sale's amount text names, 0 to 2: "$10", "$25", and any other the
// alternate amount's.
int saletier(const std::string& tiertext);

// A log time text as calendar seconds, the zone left out: for the order of two texts
// and the seconds between them; -1 for a text that is no time.
int64_t calendarsecs(const std::string& when);

// A [VALIDATED] entry's sale on its day, and the alternate tier's latest amount.
void notesale(CheckLog& log, const LogEntry& e);
// The entry's sale is its tier's second of that ID (see readlog): on its day apart, and
// among the IDs sold twice.
void notesoldtwice(CheckLog& log, const LogEntry& e, const std::string& file, long line);

// A month of a tier whose sales are wanted.
struct SaleMonth {
    int year, month, tier;  // month 1 to 12, tier 0 to 2
};

// The last sale profit2.dat counted in a tier, as its lastdate (a ctime text without its
// line end) and lastuser (cut to the 20 characters the log keeps) name it; empty when:
// none.
struct CountedSale {
    std::string when, name;
};

// How many sales of a month are kept with their entries.
constexpr size_t kKeptSales = 10;

// What the second read found of a wanted month.
struct MonthSales {
    long count = 0;               // its sales in the validation logs
    std::vector<LoggedSale> last; // the latest kKeptSales of them, oldest first
    long counted = 0;             // where the tier's last counted sale stands among them (from 1); 0: not there
};

struct SalesFound {
    std::vector<MonthSales> months;  // one per wanted month, in its order
};

// The validation logs the check read (their names in logs), read again without a hold
// for the sales of the wanted months and where each tier's last counted sale stands
// among them.
SalesFound readmonthsales(const std::vector<FileState>& logs, const std::vector<SaleMonth>& wanted,
                          const CountedSale last[3]);
