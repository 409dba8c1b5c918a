// The page builder on reports made here: the report fields a fixture door directory
// cannot fill yet (callers to serve, changes the BBS never applied, redemptions in
// progress, "cannot tell"), the chart's dollars and scale, and the count of the last 30
// days' sales that the stock's days rest on, from an entry's sale to its day.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/figures.h"
#include "check/htmlpage.h"
#include "check/htmlsales.h"
#include "check/readlog.h"

namespace {

// The text between the opening tag with this id and the end of its element's kind.
// The page of the report, its figures computed as the checker computes them.
std::string pageof(const CheckReport& r, const PageExtras& x) { return htmlpage(r, checkfigures(r, x.now, x.low), x); }

std::string element(const std::string& page, const std::string& id, const char* end) {
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    size_t stop = page.find(end, at);
    return page.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

TEST(PageBuilder, ShowsTheCallersToServeAndTheRedemptionsInProgressApart) {
    CheckReport r;
    r.toserve.push_back({"1000007", "Ann <&> Bob", "$10", "Mon Dec 21 10:00:00 2026", "zolp_log.txt", 12});
    r.toserve.push_back({"2500003", "Zed", "$25", "Tue Dec 22 11:00:00 2026", "zolp_log.txt", 15});
    r.unlogged.push_back({"1000004", "10$used.dat", 2});
    r.unloggedtotal = 1;
    r.inprogress.push_back({"1500002", "XX$used.dat", 3, 4, "Thu Dec 24 23:50:00 2026"});
    PageExtras x;
    x.now = {2026, 12, 25, 1, 0, 0, 5};
    std::string page = pageof(r, x);
    EXPECT_NE(page.find("<h3 id=\"serve\" class=\"warn\">Callers to serve: <span id=\"serve-count\">3<"),
              std::string::npos)
        << "red, and the in-progress one is not to serve";
    std::string serve = element(page, "toserve", "</ul>");
    EXPECT_NE(serve.find("Ann &lt;&amp;&gt; Bob</span>, <span class=\"paid\">$10</span>, <span class=\"waited\">4 "
                         "days</span>: ID <span class=\"id\">1000007</span>, Mon Dec 21 10:00:00 2026"),
              std::string::npos)
        << serve;
    EXPECT_NE(serve.find("(zolp_log.txt line 15)"), std::string::npos) << serve;
    EXPECT_NE(element(page, "unlogged", "</ul>").find("1000004</span>, 10$used.dat line 2"), std::string::npos);
    std::string running = element(page, "inprogress", "</ul>");
    EXPECT_NE(running.find("1500002</span> on node 4 since Thu Dec 24 23:50:00 2026"), std::string::npos) << running;
    EXPECT_EQ(serve.find("1500002"), std::string::npos);
    EXPECT_EQ(page.find("id=\"serve-none\""), std::string::npos);
}

TEST(PageBuilder, SaysWhenNobodyWaits) {
    CheckReport r;
    r.inprogress.push_back({"1500002", "XX$used.dat", 3, 4, "Thu Dec 24 23:50:00 2026"});
    PageExtras x;
    x.now = {2026, 12, 25, 1, 0, 0, 5};
    std::string page = pageof(r, x);
    EXPECT_NE(page.find("<h3 id=\"serve\">Callers to serve: <span id=\"serve-count\">0<"), std::string::npos);
    EXPECT_NE(page.find("id=\"serve-none\""), std::string::npos);
}

// A figure that cannot be complete says so, never "0" and "Nobody waits"; the callers it
// knows are still listed. Node directories that were not looked into are said, and
// "Nobody waits" is not.
TEST(PageBuilder, CannotTellTheCallersToServeWithoutTheFilesTheyRestOn) {
    CheckReport r;
    r.log.haslog = true;
    r.log.files = {{"zolp_log.txt", true, false, "Permission denied"}};
    PageExtras x;
    x.now = {2026, 12, 25, 1, 0, 0, 5};
    std::string page = pageof(r, x);
    EXPECT_NE(page.find("<h3 id=\"serve\" class=\"warn\">Callers to serve: <span id=\"serve-count\">cannot tell"
                        "</span> (<span id=\"serve-unread\">zolp_log.txt</span> could not be read)</h3>"),
              std::string::npos)
        << element(page, "serve", "</h3>");
    EXPECT_EQ(page.find("id=\"serve-none\""), std::string::npos);

    CheckReport n;
    n.nodechanges = {{0, NodeFindingKind::CannotTell, "node directories: not looked into, as no control directory"}};
    page = pageof(n, x);
    EXPECT_NE(page.find("id=\"serve-count\">0<"), std::string::npos);
    EXPECT_EQ(page.find("id=\"serve-none\""), std::string::npos) << "nobody found is not nobody waiting";
    EXPECT_NE(page.find("<p class=\"note\" id=\"serve-nodes\">Node directories: not looked into, as no control "
                        "directory.</p>"),
              std::string::npos);
}

// An account change the BBS never applied is a caller to check and serve, with its words.
TEST(PageBuilder, ListsTheChangesTheBbsNeverAppliedWithTheirCallers) {
    CheckReport r;
    r.nodechanges = {{1, NodeFindingKind::Unapplied, "node 1: MODUSER.DAT <gives> level 60", "/b/node1/MODUSER.DAT",
                      "Pat & Co", 0},
                     {2, NodeFindingKind::Unfinished, "node 2: MODUSER.TMP of ...", "/b/node2/MODUSER.TMP"}};
    PageExtras x;
    x.now = {2026, 12, 25, 1, 0, 0, 5};
    std::string page = pageof(r, x);
    EXPECT_NE(page.find("id=\"serve-count\">2<"), std::string::npos);
    std::string changes = element(page, "nodechanges", "</ul>");
    EXPECT_NE(changes.find("<li><span class=\"caller\">Pat &amp; Co</span>: <span class=\"change\">node 1: "
                           "MODUSER.DAT &lt;gives&gt; level 60</span></li>"),
              std::string::npos)
        << changes;
    EXPECT_NE(changes.find("<span class=\"caller\">A caller not named</span>: <span class=\"change\">node 2:"),
              std::string::npos)
        << changes;
}

// The chart's scale: whole dollars, each tick a different one, the last at or above the top.
TEST(PageBuilder, TheChartsTicksAreWholeDistinctDollars) {
    struct Case {
        double max;
        std::vector<long> ticks;
    };
    const Case cases[] = {
        {0, {0}},
        {0.5, {0, 1}},
        {1, {0, 1}},
        {2, {0, 1, 2}},
        {3, {0, 1, 2, 3}},
        {7, {0, 2, 4, 6, 8}},
        {10, {0, 5, 10}},
        {25, {0, 10, 20, 30}},
        {1234, {0, 500, 1000, 1500}},
        {2000, {0, 500, 1000, 1500, 2000}},
    };
    for (const Case& c : cases) EXPECT_EQ(charticks(c.max), c.ticks) << c.max;
}

// The chart in dollars: each tier's bar as tall as its dollars, the IDs in its tooltip,
// the scale in whole dollars, and "no record" for a month the log does not reach back to.
TEST(PageBuilder, TheChartStacksDollarsAndSaysNoRecordBeforeTheLog) {
    CheckReport r;
    r.bbs.altamount = 15;
    r.log.haslog = r.log.readable = true;
    r.log.files = {{"zolp_log.txt", true, true, ""}};
    r.log.firstday = {2026, 2, 1};
    r.log.saledays = {{2026, 2, 1, {0, 1, 0}, {0, 25, 0}, {0, 0, 0}},
                      {2026, 12, 3, {1, 0, 2}, {10, 0, 30}, {0, 0, 0}}};
    PageExtras x;
    x.now = {2026, 12, 25, 1, 0, 0, 5};
    std::string page = pageof(r, x);
    std::string svg = element(page, "chart", "</svg>");
    // 150 units for the top tick, $40: $10 is 37.5 high, $15 each 2 * 15 * 3.75 = 112.5 above it.
    EXPECT_NE(svg.find("id=\"c-m12-now-t1\" class=\"b1\" x=\"333.8\" y=\"122.50\" width=\"10.6\" "
                       "height=\"37.50\"><title>Dec 2026, $10: 1 ID, $10.00</title>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("height=\"112.50\"><title>Dec 2026, $15: 2 IDs, $30.00</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<title>Feb 2026, $25: 1 ID, $25.00</title>"), std::string::npos) << svg;
    for (const char* tick : {">$0<", ">$10<", ">$20<", ">$30<", ">$40<"}) {
        EXPECT_NE(svg.find(std::string("class=\"scale\"") + tick), std::string::npos) << tick << "\n" << svg;
    }
    // Every month of the year before, and January 2026, are before the log's first day.
    EXPECT_NE(svg.find("id=\"c-m02-before-none\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("id=\"c-m12-before-none\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("id=\"c-m01-now-none\""), std::string::npos) << "January 2026 precedes the log too";
    EXPECT_EQ(svg.find("id=\"c-m02-now-none\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find("id=\"c-m01-now-t1\""), std::string::npos) << "no bar where there is no record";
    EXPECT_NE(page.find("The validation log begins on Feb 1 2026: no record before it."), std::string::npos);
    EXPECT_EQ(page.find("id=\"months\""), std::string::npos) << "no month table without profit2.dat";
}

// The money of this month: gross and share priced per tier; an alternate tier of
// unknown amount adds to the IDs and the profit, and is left out of gross and share.
TEST(PageBuilder, LeavesAnUnknownAmountOutOfGrossAndShare) {
    struct Case {
        int altamount;
        const char *sold, *gross, *share, *profit;
        bool note;
    };
    const Case cases[] = {
        {15, "3", "$40.00", "$10.00", "$30.00", false},
        {0, "3", "$10.00<a href=\"#alt-unknown\" class=\"star\">*</a>", "$2.50<a href=\"#alt-unknown\" "
         "class=\"star\">*</a>", "$30.00", true},
    };
    for (const Case& c : cases) {
        CheckReport r;
        r.profit.file.present = r.profit.file.readable = r.profit.whole = true;
        for (int t = 0; t < 3; t++) {
            for (MonthProfit& m : r.profit.record.tiers[t].months) m = {2026, 0, 25, 0.0};
        }
        r.profit.record.tiers[0].months[11] = {2026, 1, 25, 7.5};
        r.profit.record.tiers[2].months[11] = {2026, 2, 25, 22.5};
        r.profit.record.tiers[2].months[10] = {2026, 0, 25, 0.0};
        r.bbs.altamount = c.altamount;
        PageExtras x;
        x.now = {2026, 12, 25, 1, 0, 0, 5};
        std::string page = pageof(r, x);
        for (auto [id, want] : {std::pair{"head-month-sold", c.sold}, {"head-month-gross", c.gross},
                                {"head-month-share", c.share}, {"head-month-profit", c.profit}}) {
            EXPECT_NE(page.find(std::string("id=\"") + id + "\">" + want + "</td>"), std::string::npos)
                << c.altamount << " " << id << "\n" << element(page, "money", "</table>");
        }
        EXPECT_EQ(page.find("id=\"alt-unknown\"") != std::string::npos, c.note) << c.altamount;
    }
}

// The last 30 days are today and the 29 calendar days before it, across a month's and
// a year's end.
TEST(PageBuilder, CountsTheSalesOfTheLast30DaysPerTier) {
    struct Case {
        const char* kind;
        const char* tier;
        const char* when;
        int counted;  // the tier it counts for, -1: none
    };
    const Case cases[] = {
        {"[VALIDATED]", "$10", "Fri Jan  8 23:59:59 2027", 0},   // today
        {"[VALIDATED]", "$25", "Thu Dec 10 00:00:01 2026", 1},   // 29 days ago
        {"[VALIDATED]", "$25", "Wed Dec  9 23:59:59 2026", -1},  // 30 days ago
        {"[VALIDATED]", "$15", "Mon Dec 28 12:00:00 2026", 2},   // any other amount: the alternate tier
        {"[NO OPTION]", "$10", "Mon Dec 28 12:00:00 2026", -1},
        {"[NOT VALID]", "$10", "Mon Dec 28 12:00:00 2026", -1},
        {"[VALIDATED]", "$10", "Sat Jan  9 10:00:00 2027", -1},  // after now: a clock set back
        {"[VALIDATED]", "$10", "not a time", -1},
    };
    LocalTime now = {2027, 1, 8, 23, 59, 59, 5};
    for (const Case& c : cases) {
        LogEntry e;
        e.kind = c.kind;
        e.tiertext = c.tier;
        e.when = c.when;
        std::vector<SaleDay> days;
        addsale(days, e);
        long sold[3] = {9, 9, 9};
        soldlately(days, now, sold);
        for (int t = 0; t < 3; t++) EXPECT_EQ(sold[t], t == c.counted ? 1 : 0) << c.kind << " " << c.when;
    }
}

}  // namespace
