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
    EXPECT_EQ(t.lastsmark.unread, std::vector<std::string>{"zolp_log.txt.1"});
    EXPECT_EQ(f.entries.unread, std::vector<std::string>{"zolp_log.txt.1"});
    EXPECT_EQ(f.serve.unread, (std::vector<std::string>{"zolp_log.txt.1", "10$used.dat", "served.txt",
                                                        "/sbbs/ctrl/node.dab"}));
    EXPECT_FALSE(f.money.mark.complete() && f.money.known);
}

TEST(Figures, TheCallersToServeAndTheReconciliation) {
    CheckReport r = report();
    Figures f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.toserve, 0);
    EXPECT_TRUE(f.entriesfound && f.nothingresold);
    r.toserve.push_back(CheckServe{"1000005", "Jo", "$10", "", "zolp_log.txt", 1});
    r.unlogged.push_back(CheckUnlogged{"1000009", "10$used.dat", 1});
    r.unloggedtotal = 1002;  // more than are kept with their lines
    r.resold.push_back(CheckResold{});
    warn(r.warnings, "10$used.dat", 1, "ID 1000009 was marked used");
    countmore(r.warnings, "10$used.dat: IDs taken without a log entry", 4);
    f = checkfigures(r, kNow, -1);
    EXPECT_EQ(f.toserve, 1003);
    EXPECT_FALSE(f.entriesfound);
    EXPECT_FALSE(f.nothingresold);
    EXPECT_EQ(f.warnings, 5);  // those counted under their kind too
}

}  // namespace
