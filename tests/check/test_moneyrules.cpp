// The money rules and figures on hand-made facts: the logs' sales held against
// profit2.dat month by month, the sales not counted named as far as the files tell, the
// counts the logs lack, a percentage changed after the sales, IDs sold twice, the wrong
// IDs that locked their callers out, and what a missing activity.log leaves untold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/figures.h"
#include "check/readsales.h"
#include "check/rulesmoney.h"
#include "factsfixture.h"

namespace {

using namespace checkfacts;

LogEntry sale(const std::string& id, const std::string& tiertext, const std::string& when,
              const std::string& name = "Jo Caller", const char* kind = "[VALIDATED]") {
    LogEntry e;
    e.kind = kind;
    e.id = id;
    e.name = name;
    e.tiertext = tiertext;
    e.when = when;
    return e;
}

// A report of profit2.dat's record, every month of `year` at 25 % with nothing counted,
// and of the logs' sales (read whole, the first of them on firstday).
struct Facts {
    CheckReport r;
    Facts(int year = 2026) {
        r.profit.file = readfile("profit2.dat");
        r.profit.whole = true;
        for (TierProfit& tp : r.profit.record.tiers) {
            for (MonthProfit& m : tp.months) m = {static_cast<int16_t>(year), 0, 25, 0.0};
        }
        r.log.files = {readfile("zolp_log.txt")};
        r.log.haslog = r.log.readable = true;
        r.log.firstday = {2026, 1, 2};
        r.activity.file = readfile("activity.log");
        r.served.file = missingfile("served.txt");
        r.lists[0] = notier(1);
        r.lists[1] = notier(2);
        r.lists[2] = notier(3);
    }
    // A sale in the logs; again: its ID's second.
    void logs(const LogEntry& e, bool again = false) {
        notesale(r.log, e);
        if (again) notesoldtwice(r.log, e, "zolp_log.txt", 7);
    }
    // profit2.dat's entry of the month (1 to 12) of a tier (0 to 2).
    MonthProfit& entry(int tier, int month) { return r.profit.record.tiers[tier].months[month - 1]; }
    MoneyFacts facts() const { return MoneyFacts{&r.profit, &r.log, &r.activity, r.bbs.altamount}; }
};

const MonthLog& month(const std::vector<MonthLog>& months, int year, int m) {
    static const MonthLog none;
    const MonthLog* ml = monthof(months, year, m);
    return ml ? *ml : none;
}

TEST(CompareMonths, EachEntryAsTheYearItHoldsAndTheLaterYearsTheLogsSoldIn) {
    Facts x;
    x.entry(0, 3) = {2026, 2, 25, 15.0};
    x.logs(sale("1000001", "$10", "Sun Mar  1 10:00:00 2026"));
    x.logs(sale("1000002", "$10", "Mon Mar  2 10:00:00 2026"));
    x.logs(sale("1000003", "$10", "Wed Mar  3 10:00:00 2027"));  // a later March: the entry never moved on to it
    x.logs(sale("1000004", "$10", "Thu Mar  5 10:00:00 2025"));  // an older one: the entry holds another year now
    x.logs(sale("1500001", "$15", "Sun Mar  1 11:00:00 2026"));
    std::vector<MonthLog> months = comparemonths(x.facts());
    ASSERT_EQ(months.size(), 13u);  // the twelve entries and March 2027
    const MonthLog& mar = month(months, 2026, 3);
    EXPECT_EQ(mar.heldyear, 2026);
    EXPECT_TRUE(mar.complete);
    EXPECT_EQ(mar.tiers[0].logged, 2);
    EXPECT_EQ(mar.tiers[0].counted, 2);
    EXPECT_DOUBLE_EQ(mar.tiers[0].recorded, 15.0);
    EXPECT_EQ(mar.tiers[2].logged, 1);
    EXPECT_DOUBLE_EQ(mar.tiers[2].loggedgross, 15.0);
    const MonthLog& later = month(months, 2027, 3);
    EXPECT_EQ(later.heldyear, 2026);
    EXPECT_EQ(later.tiers[0].logged, 1);
    EXPECT_EQ(later.tiers[0].counted, 0);
    EXPECT_EQ(monthof(months, 2025, 3), nullptr);
    // The logs start in January 2026: they hold the whole of February on, not January.
    EXPECT_FALSE(month(months, 2026, 1).complete);
    EXPECT_TRUE(month(months, 2026, 2).complete);
    x.r.log.readable = false;  // a log that could not be read may hold more
    EXPECT_FALSE(month(comparemonths(x.facts()), 2026, 3).complete);
}

TEST(CompareMonths, NothingWithoutAProfitRecordAndNoTierApartWhenTheAmountIsAFixedOnes) {
    Facts x;
    x.r.profit.whole = false;
    EXPECT_TRUE(comparemonths(x.facts()).empty());
    Facts y;
    y.r.bbs.altamount = 10;  // its entries read "$10" too
    std::vector<MonthLog> months = comparemonths(y.facts());
    const MonthLog& jan = month(months, 2026, 1);
    EXPECT_FALSE(jan.tiers[0].compared);
    EXPECT_TRUE(jan.tiers[1].compared);
    EXPECT_FALSE(jan.tiers[2].compared);
    y.entry(1, 1).percent = -1;  // the door takes it as unsigned
    EXPECT_EQ(month(comparemonths(y.facts()), 2026, 1).tiers[1].percent, 65535);
}

// One month of one tier: what the rule finds.
struct CompareCase {
    const char* name;
    int logged, counted;
    double recorded;
    bool complete;       // the logs start before the month
    bool activity;       // activity.log is there
    int uncounted, over, notes;
    std::string text;    // a part of the warning, when there is one
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class RuleProfitLog : public testing::TestWithParam<CompareCase> {};

TEST_P(RuleProfitLog, HoldsTheLogsAgainstTheCounts) {
    const CompareCase& c = GetParam();
    Facts x;
    x.r.log.firstday = c.complete ? LogDay{2026, 1, 2} : LogDay{2026, 6, 2};
    if (!c.activity) x.r.activity.file = missingfile("activity.log");
    x.entry(0, 6) = {2026, c.counted, 25, c.recorded};
    for (int i = 0; i < c.logged; i++) {
        x.logs(sale("100000" + std::to_string(i), "$10", "Tue Jun  2 1" + std::to_string(i) + ":00:00 2026"));
    }
    ProfitLog p = ruleprofitlog(comparemonths(x.facts()), x.facts());
    EXPECT_EQ(static_cast<int>(p.uncounted.size()), c.uncounted);
    EXPECT_EQ(static_cast<int>(p.overcounted.size()), c.over);
    EXPECT_EQ(static_cast<int>(p.percentnotes.size()), c.notes);
    std::vector<std::string> w = texts(p.warnings);
    EXPECT_EQ(w.size(), static_cast<size_t>(c.over));
    if (!c.text.empty()) {
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NE(w[0].find(c.text), std::string::npos) << w[0];
    }
    if (c.uncounted > 0) {
        EXPECT_EQ(p.wanted[0].year, 2026);
        EXPECT_EQ(p.wanted[0].month, 6);
        EXPECT_DOUBLE_EQ(p.uncounted[0].profit, (c.logged - c.counted) * 7.5);
    }
}

const CompareCase comparecases[] = {
    {"AllCounted", 2, 2, 15.0, true, true, 0, 0, 0, ""},
    {"OneNotCounted", 3, 2, 15.0, true, true, 1, 0, 0, ""},
    // The logs start in the month: they may lack some of its sales, never hold too many.
    {"OneNotCountedInAMonthTheLogsStartIn", 3, 2, 15.0, false, true, 1, 0, 0, ""},
    {"CountedMore", 1, 2, 15.0, true, true, 0, 1, 0,
     "profit2.dat: $10, Jun 2026: 1 in the logs, 2 counted in profit2.dat: it counts 1 sale that the logs, which hold "
     "every sale of the month, do not: a count raised by hand with M, or an entry lost from the logs"},
    {"CountedMoreWithoutActivityLog", 1, 2, 15.0, true, false, 0, 1, 0,
     "or a sale whose zolp_log.txt entry the door could not write (activity.log, which would show it, is missing)"},
    {"CountedMoreInAMonthTheLogsStartIn", 1, 2, 15.0, false, true, 0, 0, 0, ""},
    // 25 % of $20.00 leaves $15.00; $12.50 is a sale at 25 % and one at 50 %.
    {"PercentageChangedAfterTheSales", 2, 2, 12.5, true, true, 0, 0, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Months, RuleProfitLog, testing::ValuesIn(comparecases),
                         [](const testing::TestParamInfo<CompareCase>& i) { return std::string(i.param.name); });

// Where the tier's last counted sale stands among the month's sales tells which came
// after it; otherwise the candidates are named, never one guessed.
struct NamingCase {
    const char* name;
    int logged, counted;
    long lastat;        // the position of the last counted sale in the month; 0: not in it
    long activityonly;  // the month's sales in activity.log alone
    std::vector<std::string> named, candidates;
    long among;
    std::string text;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class NameUncounted : public testing::TestWithParam<NamingCase> {};

TEST_P(NameUncounted, NamesWhatTheFilesTell) {
    const NamingCase& c = GetParam();
    Facts x;
    x.entry(0, 1) = {2027, c.counted, 25, 7.5 * c.counted};
    MonthSales ms;
    for (int i = 1; i <= c.logged; i++) {
        std::string when = "Sun Jan  3 0" + std::to_string(i) + ":00:00 2027";
        LogEntry e = sale("100000" + std::to_string(i), "$10", when);
        x.logs(e);
        if (i > c.logged - c.activityonly) {
            x.r.activity.onlyhere.push_back(CheckActivityOnly{e, 40 + i});
            x.r.activity.onlyheretotal++;
        } else {
            ms.count++;
            ms.last.push_back(LoggedSale{e.id, e.name, e.when, "zolp_log.txt", static_cast<long>(i)});
        }
    }
    ms.counted = c.lastat;
    x.r.log.firstday = {2026, 12, 1};
    ProfitLog p = ruleprofitlog(comparemonths(x.facts()), x.facts());
    ASSERT_EQ(p.uncounted.size(), 1u);
    SalesFound found;
    found.months = {ms};
    std::vector<std::string> w = texts(nameuncounted(p.uncounted, found, x.facts()));
    const CheckUncounted& u = p.uncounted[0];
    std::vector<std::string> named, candidates;
    for (const LoggedSale& s : u.sales) named.push_back(s.id);
    for (const LoggedSale& s : u.candidates) candidates.push_back(s.id);
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(candidates, c.candidates);
    EXPECT_EQ(u.among, c.among);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find(c.text), std::string::npos) << w[0];
}

const NamingCase namingcases[] = {
    {"AfterTheLastCounted", 3, 2, 2, 0, {"1000003"}, {}, 0,
     "profit2.dat: $10, Jan 2027: 3 in the logs, 2 counted in profit2.dat: add the sale of ID 1000003, Jan 3 03:00 "
     "(zolp_log.txt line 3) with M (IDs +1, profit +$7.50, in the month and in the tier's all-time totals)"},
    {"NoneCounted", 2, 0, 0, 0, {"1000001", "1000002"}, {}, 0, "add the sales of ID 1000001, Jan 3 01:00"},
    // The last counted sale is of a later month (or of none the logs hold).
    {"LastCountedElsewhere", 2, 1, 0, 0, {}, {"1000001", "1000002"}, 1,
     "add with M (IDs +1, profit +$7.50, in the month and in the tier's all-time totals): 1 of these 2, which the "
     "files cannot tell: ID 1000001, Jan 3 01:00 (zolp_log.txt line 1); ID 1000002, Jan 3 02:00 (zolp_log.txt line 2)"},
    // One after the last counted one, and one more among the two before it.
    {"SomeAfterSomeAmong", 4, 2, 3, 0, {"1000004"}, {"1000001", "1000002"}, 1,
     "add with M (IDs +2, profit +$15.00, in the month and in the tier's all-time totals): the sale of ID 1000004, "
     "Jan 3 04:00 (zolp_log.txt line 4); and 1 of these 2, which the files cannot tell: ID 1000001"},
    // More after it than were left out: the counts were edited; nothing tells.
    {"MoreAfterThanLeftOut", 3, 2, 1, 0, {}, {"1000001", "1000002", "1000003"}, 1, "1 of these 3"},
    // A sale of activity.log alone among them: where it stands is not told.
    {"WithASaleOfActivityLogAlone", 3, 2, 2, 1, {}, {"1000001", "1000002", "1000003"}, 1,
     "ID 1000003, Jan 3 03:00 (activity.log line 43)"},
};

INSTANTIATE_TEST_SUITE_P(Months, NameUncounted, testing::ValuesIn(namingcases),
                         [](const testing::TestParamInfo<NamingCase>& i) { return std::string(i.param.name); });

TEST(NameUncounted, AMonthWhoseEntryHoldsAnOtherYearIsAddedToTheTotalsOnly) {
    Facts x(2026);
    x.logs(sale("1000001", "$10", "Sun Jan  3 01:00:00 2027"));
    ProfitLog p = ruleprofitlog(comparemonths(x.facts()), x.facts());
    ASSERT_EQ(p.uncounted.size(), 1u);
    EXPECT_EQ(p.uncounted[0].heldyear, 2026);
    MonthSales ms;
    ms.count = 1;
    ms.last = {LoggedSale{"1000001", "Jo Caller", "Sun Jan  3 01:00:00 2027", "zolp_log.txt", 1}};
    SalesFound found;
    found.months = {ms};
    std::vector<std::string> w = texts(nameuncounted(p.uncounted, found, x.facts()));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].find("1 in the logs, 0 counted in profit2.dat: add the sale of ID 1000001, Jan 3 01:00 (zolp_log.txt "
                        "line 1) with M to the tier's all-time totals only (count +1, profit +$7.50): profit2.dat's Jan "
                        "entry holds 2026, and M cannot change its year"),
              std::string::npos)
        << w[0];
}

TEST(CountedSales, TheLastSaleOfEachTierAsTheLogNamesIt) {
    Facts x;
    x.r.profit.record.count10 = 1;
    x.r.profit.record.tiers[0].lastdate = 1000000;
    x.r.profit.record.tiers[0].lastuser.set("A Caller Name Longer Than Twenty");
    x.r.profit.record.tiers[1].lastdate = 1000000;  // never counted a sale: none
    CountedSale last[3];
    countedsales(x.r.profit, last);
    char when[26];
    ctimetext(1000000, when);
    when[24] = 0;
    EXPECT_EQ(last[0].when, when);
    EXPECT_EQ(last[0].name, "A Caller Name Longer");
    EXPECT_TRUE(last[1].when.empty());
}

// The door's clock is 32 bits unsigned: a sale from 19 Jan 2038 on is stored as a
// negative lastdate, and is still the last sale, at its date before 2106.
TEST(CountedSales, ALastDateAfter2038IsASale) {
    Facts x;
    x.r.profit.record.count25 = 3;
    x.r.profit.record.tiers[1].lastdate = static_cast<int32_t>(static_cast<uint32_t>(2200000000u));
    x.r.profit.record.tiers[1].lastuser.set("Late Caller");
    CountedSale last[3];
    countedsales(x.r.profit, last);
    char when[26];
    ctimetext(2200000000u, when);
    when[24] = 0;
    EXPECT_EQ(last[1].when, when);
    EXPECT_EQ(last[1].name, "Late Caller");
}

// The figures of a month from the same facts: each sale at its entry's amount, the profit
// recorded (and reckoned for a sale not counted), the share gross less profit, the second
// sale of an ID left out.
struct MoneyCase {
    const char* name;
    std::vector<LogEntry> sales;
    std::vector<bool> again;
    MonthProfit entries[3];
    int altamount;
    long sold;
    double gross, share, profit;
    long unpriced, reckoned, twice;
};

void PrintTo(const MoneyCase& c, std::ostream* os) { *os << c.name; }

class MonthMoney : public testing::TestWithParam<MoneyCase> {};

TEST_P(MonthMoney, AddsUpOnWhatTheLogsRecorded) {
    const MoneyCase& c = GetParam();
    Facts x(2027);
    x.r.bbs.altamount = c.altamount;
    for (int t = 0; t < 3; t++) x.entry(t, 8) = c.entries[t];
    for (size_t i = 0; i < c.sales.size(); i++) x.logs(c.sales[i], i < c.again.size() && c.again[i]);
    Figures f = checkfigures(x.r, LocalTime{2027, 8, 30, 12, 0, 0, 1}, -1);
    const Money& m = f.money.month;
    EXPECT_EQ(m.sold, c.sold);
    EXPECT_DOUBLE_EQ(m.gross, c.gross);
    EXPECT_DOUBLE_EQ(m.share, c.share);
    EXPECT_DOUBLE_EQ(m.profit, c.profit);
    EXPECT_EQ(m.unpriced, c.unpriced);
    EXPECT_EQ(m.reckoned, c.reckoned);
    EXPECT_EQ(m.twice, c.twice);
    EXPECT_DOUBLE_EQ(f.money.last12.gross, c.gross);
    EXPECT_EQ(f.money.months[7].year, 2027);
}

const LogEntry aug10a = sale("1000001", "$10", "Mon Aug  2 10:00:00 2027");
const LogEntry aug10b = sale("1000002", "$10", "Fri Aug 20 10:00:00 2027");
const LogEntry aug15 = sale("1500001", "$15", "Tue Aug  3 10:00:00 2027");
const LogEntry aug20 = sale("1500002", "$20", "Wed Aug  4 10:00:00 2027");
const LogEntry aug25 = sale("2500001", "$25", "Thu Aug  5 10:00:00 2027");
const MonthProfit none = {2027, 0, 25, 0.0};

const MoneyCase moneycases[] = {
    // 25 % to 50 % between the two sales: the share is what the profit recorded leaves.
    {"PercentageChangedMidMonth", {aug10a, aug10b}, {}, {{2027, 2, 50, 12.5}, none, none}, 15, 2, 20.0, 7.5, 12.5, 0, 0, 0},
    // --amount 20 now; the month's sales were at $15 and $20.
    {"AmountChanged", {aug15, aug20}, {}, {none, none, {2027, 2, 25, 26.25}}, 20, 2, 35.0, 8.75, 26.25, 0, 0, 0},
    // One of two sales not counted: its profit at the month's 25 %.
    {"OneNotCounted", {aug10a, aug10b}, {}, {{2027, 1, 25, 7.5}, none, none}, 15, 2, 20.0, 5.0, 15.0, 0, 1, 0},
    // Sold twice: both counted, one paid.
    {"SoldTwice", {aug25, aug25}, {false, true}, {none, {2027, 2, 25, 37.5}, none}, 15, 1, 25.0, 6.25, 18.75, 0, 0, 1},
    // A count raised by hand: the sale the logs lack at the tier's price.
    {"CountedMoreThanLogged", {aug25}, {}, {none, {2027, 2, 25, 37.5}, none}, 15, 2, 50.0, 12.5, 37.5, 0, 0, 0},
    // No alternate sale in the logs and no amount: its gross and share are not known.
    {"AlternateAmountUnknown", {aug10a}, {}, {{2027, 1, 25, 7.5}, none, {2027, 1, 25, 11.25}}, 0, 2, 10.0, 2.5, 18.75, 1,
     0, 0},
    // The logs' latest alternate sale prices one they lack.
    {"AlternateCountTheLogsLackAtTheLatestAmount", {aug15}, {}, {none, none, {2027, 2, 25, 22.5}}, 0, 2, 30.0, 7.5, 22.5,
     0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(August, MonthMoney, testing::ValuesIn(moneycases),
                         [](const testing::TestParamInfo<MoneyCase>& i) { return std::string(i.param.name); });

TEST(MonthMoney, TheWindowsMonthTheLogsSoldInThoughItsEntryHoldsLastYear) {
    Facts x(2026);
    x.entry(0, 8) = {2026, 3, 25, 22.5};
    x.logs(sale("1000001", "$10", "Mon Aug  2 10:00:00 2027"));
    Figures f = checkfigures(x.r, LocalTime{2027, 8, 30, 12, 0, 0, 1}, -1);
    EXPECT_EQ(f.money.months[7].held, 2026);
    EXPECT_EQ(f.money.months[7].year, 2027);
    EXPECT_EQ(f.money.months[7].paid[0], 1);
    EXPECT_EQ(f.money.months[7].sold[0], 3);  // the entry as it stands, for the chart
    EXPECT_EQ(f.money.month.sold, 1);
    EXPECT_DOUBLE_EQ(f.money.month.profit, 7.5);
    EXPECT_EQ(f.money.month.reckoned, 1);
    // July holds 2026 and nothing of 2027: it stands as it is.
    x.entry(0, 7) = {2026, 2, 25, 15.0};
    f = checkfigures(x.r, LocalTime{2027, 8, 30, 12, 0, 0, 1}, -1);
    EXPECT_EQ(f.money.months[6].year, 2026);
    EXPECT_DOUBLE_EQ(f.money.months[6].money.gross, 20.0);
    EXPECT_DOUBLE_EQ(f.money.last12.profit, 7.5);
}

TEST(TierText, TheAlternateTierByItsLatestSaleThenByItsAmount) {
    CheckLog log;
    EXPECT_EQ(tiertext(log, 0, 2), "the alternate amount");
    EXPECT_EQ(tiertext(log, 20, 2), "$20");
    EXPECT_DOUBLE_EQ(tierprice(log, 20, 2), 20.0);
    notesale(log, sale("1500002", "$15", "Tue Aug  3 10:00:00 2027"));
    notesale(log, sale("1500001", "$12", "Mon Aug  2 10:00:00 2027"));  // activity.log's, read last, older
    EXPECT_EQ(tiertext(log, 20, 2), "$15");
    EXPECT_DOUBLE_EQ(tierprice(log, 20, 2), 15.0);
    EXPECT_EQ(tiertext(log, 20, 0), "$10");
}

TEST(RuleSoldTwice, EachSecondSaleWarnedAtItsLineTheRestCounted) {
    CheckReport r;
    r.lists[1] = tier(2, {}, 0, {});
    for (int i = 0; i < 12; i++) notesoldtwice(r.log, sale("25000" + std::to_string(10 + i), "$25", "Thu Aug  5 10:00:00 2027"),
                                              "zolp_log.txt", 20 + i);
    Findings<CheckSoldTwice> f = rulesoldtwice(r.log, r.lists, 15);
    EXPECT_EQ(f.total, 12);
    EXPECT_EQ(f.items.size(), static_cast<size_t>(kKeptOfAKind));
    std::vector<std::string> w = texts(f.warnings);
    ASSERT_EQ(w.size(), static_cast<size_t>(kKeptOfAKind));
    EXPECT_EQ(w[0].rfind("zolp_log.txt:20: ID 2500010 sold twice: one payment: $25 sold it before, and the billing "
                         "service paid for it once; this sale ($25, Thu Aug  5 10:00:00 2027) served its caller for "
                         "nothing",
                         0),
              0u)
        << w[0];
    EXPECT_EQ(warningtotal(f.warnings), 12);
    EXPECT_EQ(r.log.saledays.size(), 1u);
    EXPECT_EQ(r.log.saledays[0].again[1], 12);
    EXPECT_DOUBLE_EQ(r.log.saledays[0].againgross[1], 300.0);
}

TEST(RuleLockouts, LockedOutOnlyWhereActivityLogShowsIt) {
    CheckLog log;
    log.last = {sale("9999991", "$10", "Mon Aug  2 10:00:00 2027", "Kim", "[NOT VALID]"),
                sale("1000001", "$10", "Mon Aug  2 10:01:00 2027"),
                sale("9999992", "$10", "Mon Aug  2 10:02:00 2027", "Lou", "[NOT VALID]"),
                sale("9999993", "$10", "Mon Aug  2 10:03:00 2027", "Max", "[NOT VALID]")};
    CheckActivity a;
    a.file = readfile("activity.log");
    a.signs = {{true, true}, {true, false}, {false, false}};
    EXPECT_EQ(rulelockouts(log, a), (std::vector<bool>{true, false, false, false}));
    a.signs = {{false, true}};  // no twin of it in activity.log: nothing to go by
    EXPECT_EQ(rulelockouts(log, a), (std::vector<bool>{false, false, false, false}));
}

TEST(RuleUntold, SaysWhatAMissingActivityLogLeavesUntoldWhereItMatters) {
    CheckLog log;
    log.last = {sale("9999991", "$10", "Mon Aug  2 10:00:00 2027", "Kim", "[NOT VALID]")};
    CheckActivity a;
    a.file = readfile("activity.log");
    EXPECT_TRUE(ruleuntold(a, log, true, true).empty());
    a.file = missingfile("activity.log");
    std::vector<std::string> u = ruleuntold(a, log, true, true);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].rfind("activity.log is missing (deleted with Z, or the door runs with NOLOG): whether a wrong ID "
                         "locked its caller out cannot be told", 0),
              0u);
    EXPECT_EQ(u[1].rfind("activity.log is missing (deleted with Z, or the door runs with NOLOG): an ID whose "
                         "zolp_log.txt entry the door could not write", 0),
              0u);
    EXPECT_TRUE(ruleuntold(a, log, false, false).empty());  // no hacker.cfg, no ID without an entry
    a.file = unreadfile("activity.log");
    EXPECT_EQ(ruleuntold(a, log, false, true).at(0).rfind("activity.log could not be read: ", 0), 0u);
}

}  // namespace
