// The profit report on the real door: a sysop's P at the menu shows this month's
// figures of a profit2.dat built here, pages back and on, leaves for the totals, and
// comes back to the menu with the file untouched.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::prompt;
using e2e::hitakey;

const std::string pager = "\r\r\n(N)ext, (P)revious, (Q)uit";
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct tm localnow() {
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    return tm;
}

std::string ctimeof(int32_t t) {
    time_t tt = t;
    char text[32];
    ctime_r(&tt, text);
    return text;  // ends with its LF
}

std::string crlf(std::string s) {
    for (size_t at = s.find('\n'); at != std::string::npos; at = s.find('\n', at + 2)) s.replace(at, 1, "\r\n");
    return s;
}

// Figures of tier t (1 = $10) in month m: redeemed 10t+m, percent 20+t, profit 100.5t+m.
int redeemed(int t, int m) { return 10 * t + m; }
int percent(int t) { return 20 + t; }
double profit(int t, int m) { return 100.5 * t + m; }
const char* const users[] = {"", "Ann Ten", "Bob Quarter", "Cy Alt"};
int32_t lastdate(int t) { return 1000000000 + 86400 * t; }

// The month screen from its $10 line to its month-total line, on a terminal without
// ANSI, with the alternate kind named alt.
std::string figures(int m, const std::string& alt) {
    std::string s;
    const std::string names[] = {"", "$10", "$25", alt};
    for (int t = 1; t <= 3; t++) {
        char block[512];
        std::snprintf(block, sizeof block,
                      "%s%s IDs Redeemed                 :   %9d.\n"
                      "Percentage of %s taken by ZOLP  :  %9d%%.\n"
                      "%s ID Profit                    :   %9.2f.\n"
                      "Last user to redeem a %s ID     :  %s\n"
                      "Date of Last %s ID Redeemed     :  %s",
                      t > 1 ? "\n" : "", names[t].c_str(), redeemed(t, m), names[t].c_str(), percent(t),
                      names[t].c_str(), profit(t, m), names[t].c_str(), users[t], names[t].c_str(),
                      ctimeof(lastdate(t)).c_str());
        s += block;
    }
    char sum[128];
    std::snprintf(sum, sizeof sum, "\n%s Profit for $10 & $25 & %s   :   %9.2f.", months[m], alt.c_str(),
                  profit(1, m) + profit(2, m) + profit(3, m));
    return crlf(s + sum);
}

struct ReportRun {
    Bbs bbs;
    PtyDoor door;
    ProfitBytes before;
    int year = localnow().tm_year + 1900;

    // A sysop at the menu with a profit2.dat whose every month holds its own figures;
    // the months after this one are still of last year.
    testing::AssertionResult start(const std::string& altamount) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--level", "90", "--name", "The Sysop"});
        if (!r) return r;
        before = ProfitBytes::fresh(year, 0);
        int now = localnow().tm_mon;
        for (int t = 1; t <= 3; t++) {
            for (int m = 0; m < 12; m++) {
                before.putinteger(ProfitBytes::month(t, m), 2, m <= now ? year : year - 1);
                before.putinteger(ProfitBytes::month(t, m) + 2, 4, redeemed(t, m));
                before.putinteger(ProfitBytes::month(t, m) + 6, 2, percent(t));
                before.putreal(ProfitBytes::month(t, m) + 8, profit(t, m));
            }
            before.putreal(ProfitBytes::totalprofit(t), 1111.25 * t);
            before.puttext(ProfitBytes::lastuser(t), users[t]);
            before.putinteger(ProfitBytes::lastdate(t), 4, lastdate(t));
            before.putinteger(ProfitBytes::count(t), 4, 30 + t);
        }
        before.putreal(ProfitBytes::grandprofit, 7654.5);
        before.putinteger(ProfitBytes::grandcount, 4, 99);
        if (!(r = bbs.writefile("door/profit2.dat", before.bytes))) return r;
        if (!(r = door.start(bbs.doordir(), {altamount}, "../node1/"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }

    // The next month screen, from its form feed to its key prompt: it must be month m's.
    testing::AssertionResult screen(int m, const std::string& alt) {
        size_t from = door.cursor();
        auto r = door.waitfor(pager);
        if (!r) return r;
        std::string shown = door.output().substr(from, door.cursor() - from);
        char title[128];
        std::snprintf(title, sizeof title, "\f\r\nKivado Demo BBS Profits from ZOLP 900 Billing Service for %s %d\r\n",
                      months[m], m <= localnow().tm_mon ? year : year - 1);
        std::string body = "Report Date and Time   : ";
        size_t at = shown.find(title);
        if (at == std::string::npos || shown.compare(at + std::string(title).size(), body.size(), body) != 0) {
            return testing::AssertionFailure() << "no title of " << months[m] << " in " << escaped(shown);
        }
        std::string expected = figures(m, alt) + pager;
        if (shown.size() < expected.size() || shown.compare(shown.size() - expected.size(), expected.size(), expected) != 0) {
            return testing::AssertionFailure() << "expected\n" << escaped(expected) << "\nat the end of\n" << escaped(shown);
        }
        return testing::AssertionSuccess();
    }
};

// Through the months and out to the totals, with the alternate kind named by the
// door's first argument.
TEST(E2eReport, SysopPagesThroughTheMonthsAndTheTotals) {
    ReportRun run;
    ASSERT_TRUE(run.start("20"));
    int now = localnow().tm_mon;
    run.door.send("P");
    ASSERT_TRUE(run.screen(now, "$20"));
    // Back a month (January stays), on a month, back again, and from there (never
    // December, whose N would go to the totals too) straight to the totals.
    int back = now > 0 ? now - 1 : 0;
    run.door.send("P");
    ASSERT_TRUE(run.screen(back, "$20"));
    run.door.send("N");
    ASSERT_TRUE(run.screen(back + 1, "$20"));
    run.door.send("P");
    ASSERT_TRUE(run.screen(back, "$20"));
    size_t from = run.door.cursor();
    run.door.send("Q");
    ASSERT_TRUE(run.door.waitfor(hitakey));
    std::string totals = crlf(
        "Q\n\f\n"
        "Total Profit for All ID Redemptions in All Months is        7654.50.\n"
        "Total number of IDs Redeemed in All Months of all Types is       99.\n"
        "\n"
        "Total Number of $10 ID Redemptions in All Months/Years is        31.\n"
        "Total Profit from ALL $10 ID Redemptions is                 1111.25.\n"
        "Total Number of $25 ID Redemptions in All Months/Years is        32.\n"
        "Total Profit from ALL $25 ID Redemptions is                 2222.50.\n"
        "Total Number of $20 ID Redemptions in All Months/Years is        33.\n"
        "Total Profit from ALL $20 ID Redemptions is                 3333.75.\n"
        "\n"
        "Last user to redeem ID Name/Date on previous screen is for all months,\n"
        "not each month.\n") + hitakey;
    EXPECT_EQ(escaped(run.door.output().substr(from, run.door.cursor() - from)), escaped(totals));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
    ProfitBytes after;
    after.bytes = e2e::readfile(run.bbs.path("door/profit2.dat"));
    EXPECT_TRUE(e2e::samerecord(run.before, after));
}

}  // namespace
