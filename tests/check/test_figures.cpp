// The figures both front ends show, from a report made here: the money of this month,
// this year and 12 months, each tier's stock and how long it lasts, the callers to serve,
// and the completeness mark of each, naming the unread files a figure rests on.
#include <gtest/gtest.h>

#include "check/figures.h"
#include "factsfixture.h"

namespace {

using namespace checkfacts;

const LocalTime kNow = {2026, 12, 25, 1, 0, 0, 5};

CheckReport report() {
    CheckReport r;
    r.lists[0] = tier(1, {"1000001", "1000002", "1000003"}, 1, {"1000009"});
    r.lists[1] = notier(2);
    r.lists[2] = notier(3);
    judged(r.log, 1, {"1000009"});
    r.stock[0] = CheckStock{3, 0, 0};  // as the stock rule finds these lists
    r.profit.file = missingfile("profit2.dat");
    r.served.file = missingfile("served.txt");
    return r;
}

TEST(Figures, TheMoneyOfThePeriodsFromTheMonthEntries) {
    CheckReport r = report();
    r.profit.file = readfile("profit2.dat");
    r.profit.whole = true;
    r.bbs.altamount = 15;
    for (int t = 0; t < 3; t++) {
        for (MonthProfit& m : r.profit.record.tiers[t].months) m = {2026, 1, 25, 7.5};
    }
    r.profit.record.tiers[0].months[0].year = 2025;  // January of last year: not this year, not the last 12 months
    r.profit.record.tiers[0].months[11] = {2026, 2, 40, 12.0};
    Figures f = checkfigures(r, kNow, -1);
    ASSERT_TRUE(f.money.known);
    EXPECT_TRUE(f.money.mark.complete());
    EXPECT_EQ(f.money.month.sold, 4);          // December: 2 of $10, 1 of $25 and 1 of $15
    EXPECT_DOUBLE_EQ(f.money.month.gross, 60.0);
    // The share is what the gross leaves past the profit recorded: the $25 entry's 7.50 is
    // less than its percentage would leave, as after a change of the percentage.
    EXPECT_DOUBLE_EQ(f.money.month.share, (20 - 12.0) + (25 - 7.5) + (15 - 7.5));
    EXPECT_EQ(f.money.year.sold, 4 + 10 * 3);  // February to November, three tiers
    EXPECT_EQ(f.money.last12.sold, f.money.year.sold);
    EXPECT_EQ(f.money.months[0].held, 2025);
    EXPECT_EQ(f.money.months[0].window, 2026);
    EXPECT_FALSE(f.money.altunpriced);
    r.bbs.altamount = 0;  // the alternate tier's price not known: its sales in sold and profit only
    f = checkfigures(r, kNow, -1);
    EXPECT_TRUE(f.money.altunpriced);
    EXPECT_EQ(f.money.month.unpriced, 1);
    EXPECT_DOUBLE_EQ(f.money.month.gross, 45.0);
}

TEST(Figures, NoMoneyFromAProfitFileThatCannotBeRead) {
    CheckReport r = report();
    r.profit.file = unreadfile("profit2.dat");
    Figures f = checkfigures(r, kNow, -1);
    EXPECT_FALSE(f.money.known);
    EXPECT_EQ(f.money.mark.unread, std::vector<std::string>{"profit2.dat"});
}

TEST(Figures, TheStockAndTheDaysItLasts) {
    CheckReport r = report();
    r.log.saledays = {{2026, 12, 20, {2, 0, 0}}, {2026, 11, 26, {1, 0, 0}}, {2026, 11, 25, {5, 0, 0}}};
    Figures f = checkfigures(r, kNow, 5);
    const TierFigures& t = f.tiers[0];
    EXPECT_TRUE(t.offered);
    EXPECT_EQ(t.unused, 3);
    EXPECT_EQ(t.used, 1);
    EXPECT_EQ(t.usedids, 1);
    EXPECT_EQ(t.sold30, 3);  // 29 days ago counts, 30 does not
    EXPECT_EQ(t.lasts, 30);
    EXPECT_EQ(t.level, StockLevel::RunningOut);
    EXPECT_FALSE(f.tiers[1].offered);
    EXPECT_EQ(f.tiers[1].lasts, -1);
    EXPECT_EQ(f.tiers[1].level, StockLevel::NoneLeft);
}

// The stock is the IDs never sold: lines of IDs sold already or listed twice are not, and
// the status says so while there are any, whatever the level.
TEST(Figures, TheStockIsTheIdsNeverSold) {
    CheckReport r = report();
    r.lists[0] = tier(1, {"1000001", "1000002", "1000003", "1000004", "1000004"}, 0, {"1000001", "1000002"});
    r.stock[0] = CheckStock{4, 2, 1};
    r.log.saledays = {{2026, 12, 20, {3, 0, 0}}};
    Figures f = checkfigures(r, kNow, 2);
    const TierFigures& t = f.tiers[0];
    EXPECT_EQ(t.unused, 5);
    EXPECT_EQ(t.stock, 2);
    EXPECT_EQ(t.lasts, 20);  // 2 IDs at 3 a month
    EXPECT_EQ(t.level, StockLevel::Enough);
    bool warns = false;
    EXPECT_EQ(stockstatus(t, 2, warns), "5 lines, 2 already sold, 1 on two lines or more: mark the sold ones used, "
                                        "remove the second lines");
    EXPECT_TRUE(warns);
    r.stock[0] = CheckStock{4, 2, 0};
    EXPECT_EQ(stockstatus(checkfigures(r, kNow, 2).tiers[0], 2, warns), "5 lines, 2 already sold: mark them used");
    r.stock[0] = CheckStock{4, 0, 1};
    EXPECT_EQ(stockstatus(checkfigures(r, kNow, 2).tiers[0], 2, warns), "5 lines, 1 on two lines or more: remove the "
                                                                         "second lines");
    EXPECT_TRUE(warns);
    r.stock[0] = CheckStock{4, 0, 0};
    EXPECT_EQ(stockstatus(checkfigures(r, kNow, 2).tiers[0], 2, warns), "enough");
    EXPECT_FALSE(warns);
    EXPECT_EQ(stockstatus(checkfigures(r, kNow, 5).tiers[0], 5, warns), "running out: under 5");
    EXPECT_EQ(stockstatus(checkfigures(r, kNow, -1).tiers[0], -1, warns), "in stock");
}

// The day the stock, spent at the 30-day rate, runs under --low.
struct ReorderCase {
    const char* name;
    long stock, sold30, low;
    LocalTime now;
    ReorderKind kind;
    CalendarDay day;
};

void PrintTo(const ReorderCase& c, std::ostream* os) { *os << c.name; }

const ReorderCase reordercases[] = {
    {"NoLow", 20, 30, -1, kNow, ReorderKind::None, {}},
    {"LowZeroTurnsItOff", 20, 30, 0, kNow, ReorderKind::None, {}},
    {"UnderAlready", 9, 0, 10, kNow, ReorderKind::Now, {}},
    {"NoSaleIn30Days", 20, 0, 10, kNow, ReorderKind::None, {}},
    {"AtTheCountTheDayAfter", 10, 30, 10, kNow, ReorderKind::On, {2026, 12, 26}},
    {"FiveDaysLeftOver", 15, 30, 10, kNow, ReorderKind::On, {2026, 12, 31}},
    {"IntoTheNextYear", 16, 30, 10, kNow, ReorderKind::On, {2027, 1, 1}},
    {"WholeDaysOnly", 100, 7, 10, kNow, ReorderKind::On, {2028, 1, 15}},  // 90 * 30 / 7 = 385.7: 385 days, then under
    {"OverALeapDay", 20, 30, 10, {2028, 2, 20, 12, 0, 0, 0}, ReorderKind::On, {2028, 3, 2}},
};

class ReorderDay : public testing::TestWithParam<ReorderCase> {};

TEST_P(ReorderDay, IsTheFirstDayUnderLow) {
    const ReorderCase& c = GetParam();
    CalendarDay day;
    EXPECT_EQ(reorderday(c.stock, c.sold30, c.low, c.now, day), c.kind);
    if (c.kind == ReorderKind::On) {
        EXPECT_EQ(std::vector<int>({day.year, day.month, day.day}), std::vector<int>({c.day.year, c.day.month, c.day.day}));
    }
}

INSTANTIATE_TEST_SUITE_P(Figures, ReorderDay, testing::ValuesIn(reordercases),
                         [](const testing::TestParamInfo<ReorderCase>& i) { return std::string(i.param.name); });

// The tier's words as the listing and the page show them.
TEST(Figures, TheReorderDayAndTheDaysInWords) {
    CheckReport r = report();
    r.stock[0] = CheckStock{40, 0, 0};
    r.log.saledays = {{2026, 12, 20, {30, 0, 0}}};
    TierFigures t = checkfigures(r, kNow, 10).tiers[0];
    EXPECT_EQ(sold30words(t), "30");
    EXPECT_EQ(lastswords(t), "40 days");
    EXPECT_EQ(reorderwords(t), "25 Jan 2027");  // 30 days at or over 10, under on the 31st
    t = checkfigures(r, kNow, -1).tiers[0];
    EXPECT_EQ(reorderwords(t), "");
    r.stock[0] = CheckStock{1, 0, 0};
    t = checkfigures(r, kNow, 10).tiers[0];
    EXPECT_EQ(lastswords(t), "1 day");
    EXPECT_EQ(reorderwords(t), "now");
    r.log.saledays.clear();
    EXPECT_EQ(lastswords(checkfigures(r, kNow, 10).tiers[0]), "no sales in 30 days");
    r.log.saledays = {{2026, 12, 20, {31, 0, 0}}};
    EXPECT_EQ(lastswords(checkfigures(r, kNow, 10).tiers[0]), "less than a day");
}

// A log that could not be read leaves the rate, and all that rests on it, incomplete;
// a stock under --low is under it whatever the log left out.
TEST(Figures, AnIncompleteRateIsSaid) {
    CheckReport r = report();
    r.log.files = {unreadfile("zolp_log.txt.1"), readfile("zolp_log.txt")};
    r.log.readable = false;
    r.stock[0] = CheckStock{40, 0, 0};
    r.log.saledays = {{2026, 12, 20, {30, 0, 0}}};
    TierFigures t = checkfigures(r, kNow, 10).tiers[0];
    EXPECT_EQ(sold30words(t), "incomplete");
    EXPECT_EQ(lastswords(t), "incomplete");
    EXPECT_EQ(t.reorder, ReorderKind::Incomplete);
    EXPECT_EQ(reorderwords(t), "incomplete");
    bool warns = false;
    EXPECT_EQ(stockstatus(t, 10, warns), "incomplete: cannot read zolp_log.txt.1");
    EXPECT_TRUE(warns);
    r.stock[0] = CheckStock{3, 0, 0};
    EXPECT_EQ(reorderwords(checkfigures(r, kNow, 10).tiers[0]), "now");
    EXPECT_EQ(checkfigures(r, kNow, -1).tiers[0].reorder, ReorderKind::None);
}

TEST(Figures, StockLevels) {
    EXPECT_EQ(stocklevel(0, -1), StockLevel::NoneLeft);
    EXPECT_EQ(stocklevel(3, -1), StockLevel::InStock);
    EXPECT_EQ(stocklevel(3, 4), StockLevel::RunningOut);
    EXPECT_EQ(stocklevel(4, 4), StockLevel::Enough);
}

// Each figure names the files it rests on that could not be read, and only those.
TEST(Figures, EachMarkNamesTheUnreadFilesItNeeds) {
    CheckReport r = report();
    r.log.files = {unreadfile("zolp_log.txt.1"), readfile("zolp_log.txt")};
    r.log.readable = false;
    r.lists[0].used = unreadfile("10$used.dat");
    r.served.file = unreadfile("served.txt");
    r.bbs.ctrldir = "/sbbs/ctrl";
    r.bbs.nodes = unreadfile("/sbbs/ctrl/node.dab");
    Figures f = checkfigures(r, kNow, -1);
    const TierFigures& t = f.tiers[0];
    EXPECT_TRUE(t.counts.complete());
    EXPECT_EQ(t.usedcount.unread, std::vector<std::string>{"10$used.dat"});
    EXPECT_EQ(t.sales.unread, std::vector<std::string>{"zolp_log.txt.1"});
    // The stock rests on every used list (an ID of two tiers) and the logs.
    EXPECT_EQ(t.stockmark.unread, (std::vector<std::string>{"10$used.dat", "zolp_log.txt.1"}));
    EXPECT_EQ(t.lastsmark.unread, (std::vector<std::string>{"10$used.dat", "zolp_log.txt.1"}));
    EXPECT_EQ(f.entries.unread, std::vector<std::string>{"zolp_log.txt.1"});
    EXPECT_EQ(f.serve.unread, (std::vector<std::string>{"zolp_log.txt.1", "10$used.dat", "served.txt",
                                                        "/sbbs/ctrl/node.dab"}));
    EXPECT_FALSE(f.money.mark.complete() && f.money.known);
}

// A rotation that could not be read, last written before the 30 days, holds none of
// their sales: the sales do not rest on it, nor the chart when it was last written
// before the chart's months; every figure of all time does.
struct WrittenCase {
    const char* name;
    LogDay written;  // the unread rotation's last write
    bool recentcomplete;
    bool chartcomplete;  // the chart's 24 months, from January 2025
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

const WrittenCase writtencases[] = {
    {"BeforeTheChartsMonths", {2024, 12, 31}, true, true},
    {"TheChartsFirstDay", {2025, 1, 1}, true, false},
    {"TheDayBeforeTheThirtyDays", {2026, 11, 25}, true, false},
    {"TheirFirstDay", {2026, 11, 26}, false, false},
    {"Today", {2026, 12, 25}, false, false},
    {"NotKnown", {}, false, false},
};

class UnreadRotation : public testing::TestWithParam<WrittenCase> {};

TEST_P(UnreadRotation, LeavesTheFiguresOfLaterDaysCompleteOnlyWhenLastWrittenBeforeThem) {
    const WrittenCase& c = GetParam();
    CheckReport r = report();
    r.log.files = {unreadfile("zolp_log.txt.2.xz"), readfile("zolp_log.txt")};
    r.log.written = {c.written, {2026, 12, 24}};
    r.log.readable = false;
    Figures f = checkfigures(r, kNow, -1);
    const TierFigures& t = f.tiers[0];
    EXPECT_EQ(t.sales.complete(), c.recentcomplete);
    // The stock rests on every log (an old sale of an ID listed unused again), and so the
    // days it lasts.
    EXPECT_FALSE(t.stockmark.complete());
    EXPECT_FALSE(t.lastsmark.complete());
    std::vector<std::string> needs = {"zolp_log.txt.2.xz", "zolp_log.txt"};
    if (c.recentcomplete) needs.erase(needs.begin());
    EXPECT_EQ(t.sales.needs, needs);
    EXPECT_EQ(f.chart.mark.complete(), c.chartcomplete);
    EXPECT_EQ(f.entries.unread, std::vector<std::string>{"zolp_log.txt.2.xz"});
    EXPECT_EQ(f.serve.unread, std::vector<std::string>{"zolp_log.txt.2.xz"});
}

INSTANTIATE_TEST_SUITE_P(Figures, UnreadRotation, testing::ValuesIn(writtencases),
                         [](const testing::TestParamInfo<WrittenCase>& i) { return std::string(i.param.name); });

// The banner: each unread file a figure rests on, with the figures it leaves uncertain.
TEST(Figures, TheBannerNamesEachUnreadFileAndItsFigures) {
    CheckReport r = report();
    EXPECT_TRUE(checkfigures(r, kNow, -1).unread.empty());
    r.log.files = {unreadfile("zolp_log.txt.1"), readfile("zolp_log.txt")};
    r.log.readable = false;
    r.lists[0].used = unreadfile("10$used.dat");
    r.specials.file = unreadfile("specials.cfg");  // no figure rests on it: a warning only
    Figures f = checkfigures(r, kNow, -1);
    ASSERT_EQ(f.unread.size(), 2u);
    EXPECT_EQ(f.unread[0].file, "zolp_log.txt.1");
    EXPECT_EQ(f.unread[0].figures, (std::vector<std::string>{"callers to serve", "the $10 stock", "$10 sales in 30 days",
                                                             "the days the $10 stock lasts",
                                                             "the chart of the last 12 months and the year before",
                                                             "the log's counts of entries"}));
    EXPECT_EQ(f.unread[1].file, "10$used.dat");
    EXPECT_EQ(f.unread[1].figures, (std::vector<std::string>{"callers to serve", "the $10 stock",
                                                             "the $10 IDs in the used list",
                                                             "the days the $10 stock lasts"}));
}

TEST(Figures, TheCallersToServeAndTheReconciliation) {
    CheckReport r = report();
    Figures f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.toserve, 0);
    EXPECT_TRUE(f.entriesfound && f.nothingresold);
    r.toserve.push_back(CheckServe{"1000005", "Jo", "$10", "", "zolp_log.txt", 1});
    r.unlogged.push_back(CheckUnlogged{"1000009", "10$used.dat", 1});
    r.unloggedtotal = 1002;  // more than are kept with their lines
    r.duplicates.push_back(CheckDuplicate{"1000001", "10$code.dat line 1, 10$used.dat line 1", true});
    r.duplicatetotal = r.soldagaintotal = 1;
    warn(r.warnings, "10$used.dat", 1, "ID 1000009 was marked used");
    countmore(r.warnings, "10$used.dat: IDs taken without a log entry", 4);
    f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.toserve, 1003);
    EXPECT_FALSE(f.entriesfound);
    EXPECT_FALSE(f.nothingresold);
    EXPECT_EQ(f.warnings, 5);  // those counted under their kind too
}

// How long a caller has waited, in calendar days, then whole months, then years.
TEST(Figures, HowLongACallerHasWaited) {
    struct Case {
        LogDay since;
        const char* words;
    };
    const Case cases[] = {
        {{2026, 12, 25}, "today"},
        {{2026, 12, 24}, "1 day"},
        {{2026, 11, 26}, "29 days"},
        {{2026, 10, 26}, "60 days"},     // a month and 29 days: not yet two months
        {{2026, 10, 25}, "2 months"},
        {{2026, 2, 25}, "10 months"},
        {{2025, 1, 1}, "23 months"},
        {{2024, 12, 25}, "2 years"},
        {{2016, 6, 30}, "10 years"},
        {{2026, 12, 26}, ""},           // after now: a clock set back
        {{0, 0, 0}, ""},                // no day
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waitedwords(c.since, kNow), c.words) << c.since.year << "-" << c.since.month << "-" << c.since.day;
    }
}

// The callers to serve: the [NO OPTION] entries and the node directories' changes, each
// with whom and how long; a node that could not be looked into leaves the figure
// incomplete, naming it; node 0's "not looked into" is said apart.
TEST(Figures, TheCallersWhoWaitAndTheNodeDirectories) {
    CheckReport r = report();
    r.toserve.push_back(CheckServe{"2500005", "Jo", "$25", "Fri Feb 13 10:00:00 2026", "zolp_log.txt", 3});
    r.toserve.push_back(CheckServe{"1000005", "Ann", "$10", "garbled", "zolp_log.txt", 9});
    LocalTime lt = {2026, 12, 22, 12, 0, 0, 2};
    int64_t written = 0;
    for (int64_t t = 1797000000; written == 0; t += 3600) {  // noon of 22 Dec 2026 here, whatever the zone
        LocalTime x = localtimeof(static_cast<uint32_t>(t));
        if (x.year == lt.year && x.month == lt.month && x.day == lt.day && x.hour == 12) written = t;
    }
    r.nodechanges = {
        {1, NodeFindingKind::Unapplied, "node 1: ...", "/b/node1/MODUSER.DAT", "Pat", written},
        {2, NodeFindingKind::Unfinished, "node 2: ...", "/b/node2/MODUSER.TMP", "", 0},
        {3, NodeFindingKind::CannotTell, "node 3: ...", "/b/node3"},
    };
    Figures f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.toserve, 4);  // two entries and two changes; not the node that cannot tell
    ASSERT_EQ(f.waiting.size(), 4u);
    EXPECT_EQ(f.waiting[0].entry, &r.toserve[0]);
    EXPECT_EQ(f.waiting[0].who, "Jo");
    EXPECT_EQ(f.waiting[0].paid, "$25");
    EXPECT_EQ(f.waiting[0].waited, "10 months");
    EXPECT_EQ(f.waiting[1].waited, "") << "a time that cannot be read tells nothing";
    EXPECT_EQ(f.waiting[2].change, &r.nodechanges[0]);
    EXPECT_EQ(f.waiting[2].who, "Pat");
    EXPECT_EQ(f.waiting[2].waited, "3 days");
    EXPECT_EQ(f.waiting[3].waited, "");
    EXPECT_EQ(f.serve.unread, std::vector<std::string>{"/b/node3"});
    EXPECT_EQ(unreadnames(f.serve), "/b/node3");
    EXPECT_EQ(f.nodesnotlooked, "");

    // Not looked into at all: without a control directory the figure says so apart; with
    // one whose node.dab was read well before, node.dab is what could not be read.
    r.nodechanges = {{0, NodeFindingKind::CannotTell, "node directories: not looked into, as ..."}};
    f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.nodesnotlooked, "node directories: not looked into, as ...");
    EXPECT_TRUE(f.serve.complete());
    r.bbs.ctrldir = "/b/ctrl";
    r.bbs.nodes = readfile("/b/ctrl/node.dab");
    f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.serve.unread, std::vector<std::string>{"/b/ctrl/node.dab"});
}

// The chart's series: each day's sales in its month, the last 12 months and the same
// months a year before; a month before the log's first day has no record, the first
// day's month is partial when the day is not its first.
TEST(Figures, TheChartsMonthsFromTheLogsSales) {
    CheckLog log;
    log.files = {readfile("zolp_log.txt")};
    log.firstday = {2025, 3, 14};
    log.saledays = {
        {2024, 12, 1, {9, 9, 9}, {90, 225, 135}, {0, 0, 0}},  // before the two years: left out
        {2025, 3, 14, {1, 0, 0}, {10, 0, 0}, {0, 0, 0}},      // Mar 2025: the year before's March
        {2025, 12, 31, {0, 2, 0}, {0, 50, 0}, {0, 0, 0}},
        {2026, 1, 1, {0, 0, 3}, {0, 0, 40}, {0, 0, 1}},       // one of an amount not named
        {2026, 12, 25, {2, 1, 0}, {20, 25, 0}, {0, 0, 0}},
        {2026, 12, 26, {1, 0, 0}, {10, 0, 0}, {0, 0, 0}},     // after now: counted in its month all the same
    };
    SalesChart c = saleschart(log, kNow);
    // December 2026 is this month: the last of the twelve; January 2026 the first.
    EXPECT_EQ(c.now[0].year, 2026);
    EXPECT_EQ(c.now[0].month, 1);
    EXPECT_EQ(c.now[11].month, 12);
    EXPECT_EQ(c.before[0].year, 2025);
    EXPECT_EQ(c.before[11].year, 2025);
    EXPECT_EQ(c.now[11].sold[0], 3);
    EXPECT_DOUBLE_EQ(c.now[11].gross[0], 30.0);
    EXPECT_DOUBLE_EQ(c.now[11].gross[1], 25.0);
    EXPECT_EQ(c.now[0].sold[2], 3);
    EXPECT_DOUBLE_EQ(c.now[0].gross[2], 40.0);
    EXPECT_EQ(c.now[0].unpriced[2], 1);
    EXPECT_DOUBLE_EQ(c.before[11].gross[1], 50.0);
    EXPECT_DOUBLE_EQ(c.before[2].gross[0], 10.0);
    for (int i = 0; i < 12; i++) {
        EXPECT_TRUE(c.now[i].recorded) << i;
        EXPECT_EQ(c.before[i].recorded, i >= 2) << "the log begins in March 2025: " << i;
        EXPECT_EQ(c.before[i].partial, i == 2) << i;
    }
    EXPECT_DOUBLE_EQ(c.before[0].gross[0], 0.0);
    EXPECT_TRUE(c.mark.complete());

    // No entry at all: no month has a record. A log that could not be read is named.
    CheckLog none;
    none.files = {unreadfile("zolp_log.txt")};
    c = saleschart(none, kNow);
    for (int i = 0; i < 12; i++) EXPECT_FALSE(c.now[i].recorded || c.before[i].recorded) << i;
    EXPECT_EQ(c.mark.unread, std::vector<std::string>{"zolp_log.txt"});
}

// A second sale of an ID (a code list restored, the ID redeemed again) took no dollars:
// the chart leaves it out, as the money figures do, and keeps the day's other sales.
TEST(Figures, TheChartLeavesTheSecondSaleOfAnIdOut) {
    CheckLog log;
    log.files = {readfile("zolp_log.txt")};
    log.firstday = {2026, 1, 2};
    SaleDay day = {2026, 10, 10, {2, 0, 1}, {20, 0, 20}, {0, 0, 0}};
    day.again[0] = 1;
    day.againgross[0] = 10;
    log.saledays = {day};
    SalesChart c = saleschart(log, kNow);
    const SalesMonth& oct = c.now[9];
    ASSERT_EQ(oct.month, 10);
    EXPECT_EQ(oct.sold[0], 1);
    EXPECT_DOUBLE_EQ(oct.gross[0], 10.0);
    EXPECT_EQ(oct.sold[2], 1);
    EXPECT_DOUBLE_EQ(oct.gross[2], 20.0);
}

}  // namespace
