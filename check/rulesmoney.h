// The rules of the money: the validation logs' sales held against profit2.dat month by
// month and tier by tier, the sales served and not counted named as far as the files
// tell, the counts the logs lack, the months whose percentage changed after their sales,
// the IDs sold twice, and the wrong IDs whose callers the door locked out.
#pragma once

#include <string>
#include <vector>

#include "check/facts.h"
#include "check/findings.h"
#include "check/readsales.h"
#include "check/rulesreconcile.h"

// What the money rules rest on.
struct MoneyFacts {
    const CheckProfit* profit;
    const CheckLog* log;          // its sales per day, activity.log's own among them
    const CheckActivity* activity;
    int altamount;                // --amount or xtrn.ini; 0: not known
};

// The tier's name as the door writes it in its entries: $10, $25, and the alternate
// tier's by its latest sale in the logs, or, while it has none, by altamount ("the
// alternate amount" when that is not known either).
std::string tiertext(const CheckLog& log, int altamount, int tier);

// A tier's price for a sale the logs do not show: $10, $25, and the alternate tier's
// latest sale's amount, else altamount; 0 when neither tells.
double tierprice(const CheckLog& log, int altamount, int tier);

// What one sale of the tier's month leaves at the entry's percentage: at the average
// amount of its sales in the logs, or at price where the logs priced none.
double saleprofit(const TierMonth& tm, double price);

// Every month of profit2.dat's entries, as the year each holds, and every month of a
// later year in which the logs hold sales (the entry never moved on to it: none of them
// was counted), oldest first; each with the logs' sales and the entry's figures.
std::vector<MonthLog> comparemonths(const MoneyFacts& f);

// The month of the year in months; nullptr when it is not there (then nothing was sold
// in it that the logs or profit2.dat show).
const MonthLog* monthof(const std::vector<MonthLog>& months, int year, int month);

// The comparison's findings, before the sales not counted are named.
struct ProfitLog {
    std::vector<CheckUncounted> uncounted;    // each with its month and counts only
    std::vector<SaleMonth> wanted;            // their months, for the second read
    std::vector<CheckOvercounted> overcounted;
    std::vector<CheckPercentNote> percentnotes;
    Warnings warnings;                        // of the overcounted months
};
ProfitLog ruleprofitlog(const std::vector<MonthLog>& months, const MoneyFacts& f);

// The last sale profit2.dat counted in each tier, as its lastdate (the local ctime text)
// and lastuser name it; none for a tier it never counted a sale of.
void countedsales(const CheckProfit& p, CountedSale last[3]);

// The sales not counted named from what the second read found (one MonthSales per
// uncounted month, in its order) and activity.log's own sales; their warnings. Where the
// tier's last counted sale stands tells which sales came after it; where it cannot tell,
// the candidates are named instead, never one of them guessed.
Warnings nameuncounted(std::vector<CheckUncounted>& uncounted, const SalesFound& found, const MoneyFacts& f);

// The IDs sold twice: a warning for each (the first few, the rest counted), at the log
// line of its second sale.
Findings<CheckSoldTwice> rulesoldtwice(const CheckLog& log, const CheckList lists[3], int altamount);

// Per entry of log.last: a wrong ID whose caller activity.log shows locked out right after
// it. Nothing else says so: zolp_log.txt holds no sign of a lock-out, and hacker.cfg
// only says what a lock-out gives.
std::vector<bool> rulelockouts(const CheckLog& log, const CheckActivity& a);

// What activity.log, missing or unreadable, leaves untold where it matters: whether a
// wrong ID locked its caller out (with hacker.cfg there and a wrong ID among the last
// entries), and whether an ID taken without an entry was served after all (when there is
// such an ID).
std::vector<std::string> ruleuntold(const CheckActivity& a, const CheckLog& log, bool hackercfg, bool unlogged);
