// The validation log's sales per day: each [VALIDATED] entry counted on the calendar day
// its time text names, with the dollars its amount text names, so that every figure of
// money that the log feeds uses what the door recorded with the sale.
#include <gtest/gtest.h>

#include <vector>

#include "check/readlog.h"

namespace {

LogEntry entry(const char* kind, const char* tiertext, const char* when) {
    LogEntry e;
    e.kind = kind;
    e.id = "1000001";
    e.name = "Jo Caller";
    e.tiertext = tiertext;
    e.when = when;
    return e;
}

TEST(LogSales, EachSaleOnItsDayWithTheAmountItsEntryNames) {
    std::vector<SaleDay> days;
    for (const LogEntry& e : {entry("[VALIDATED]", "$10", "Sun Jan  3 07:41:12 2027"),
                              entry("[VALIDATED]", "$15", "Sun Jan  3 09:00:00 2027"),
                              entry("[VALIDATED]", "$20", "Sun Jan  3 23:59:59 2027"),  // the amount changed
                              entry("[NO OPTION]", "$25", "Sun Jan  3 10:00:00 2027"),  // sold nothing
                              entry("[NOT VALID]", "$25", "Sun Jan  3 10:00:00 2027"),
                              entry("[VALIDATED]", "$25", "Mon Jan  4 00:00:01 2027"),
                              entry("[VALIDATED]", "$0", "Mon Jan  4 00:00:02 2027"),   // names no amount
                              entry("[VALIDATED]", "$10", "no time at all")}) {
        addsale(days, e);
    }
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, 3);
    EXPECT_EQ(days[0].sold[0], 1);
    EXPECT_EQ(days[0].sold[2], 2);
    EXPECT_DOUBLE_EQ(days[0].gross[0], 10.0);
    EXPECT_DOUBLE_EQ(days[0].gross[2], 35.0);
    EXPECT_EQ(days[0].sold[1], 0);
    EXPECT_EQ(days[1].day, 4);
    EXPECT_EQ(days[1].sold[1], 1);
    EXPECT_DOUBLE_EQ(days[1].gross[1], 25.0);
    EXPECT_EQ(days[1].sold[2], 1);
    EXPECT_EQ(days[1].unpriced[2], 1);
    EXPECT_DOUBLE_EQ(days[1].gross[2], 0.0);
}

TEST(LogSales, TheDayOfATimeText) {
    struct Case {
        const char* when;
        int year, month, day;
    };
    const Case cases[] = {
        {"Sun Jan  3 07:41:12 2027", 2027, 1, 3},
        {"Tue Feb 29 23:59:59 2028", 2028, 2, 29},
        {"Fri Dec 31 00:00:00 1999", 1999, 12, 31},
        {"Sun Jan 3 07:41:12 2027", 2027, 1, 3},   // not the C library's layout: read all the same
        {"Sun Jan 13 07:41:12 2027", 2027, 1, 13},
        {"Sun Foo  3 07:41:12 2027", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        LogDay d = entryday(c.when);
        EXPECT_EQ(d.year, c.year) << c.when;
        EXPECT_EQ(d.month, c.month) << c.when;
        EXPECT_EQ(d.day, c.day) << c.when;
    }
}

}  // namespace
