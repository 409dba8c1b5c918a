// kivado-check's money on a board the real door made over three months (its clock set
// with KIVADO_TEST_CLOCK): a percentage changed between two sales of a month, the
// alternate amount changed, a code list restored that let an ID be sold twice,
// profit2.dat held by another node while a caller redeemed (twice), zolp_log.txt held on
// the paid road, and a wrong ID with and without HACKER. The listing's and the page's
// figures are compared with figures worked out here from the raw files, and the
// findings with what the files show.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checkrun.h"
#include "ptyharness.h"
#include "roads.h"

namespace {

using e2e::Bbs;
using e2e::CheckRun;
using e2e::runcheck;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A moment of local time: `back` months before this one, on the day and hour given.
time_t moment(int back, int day, int hour) {
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    tm.tm_mon -= back;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

struct YearMonth {
    int year, month;  // month 1 to 12
    bool operator<(const YearMonth& o) const { return year != o.year ? year < o.year : month < o.month; }
};

YearMonth monthof(time_t t) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1};
}

// One entry of a log as the door writes it: kind, ID, the name padded to 20, the amount
// text and the ctime text.
struct Entry {
    std::string kind, id, name, tier, when;
    long line;
};

std::vector<Entry> entriesof(const std::string& log) {
    std::vector<Entry> out;
    long line = 1;
    size_t at = 0;
    for (size_t lf; (lf = log.find('\n', at)) != std::string::npos; at = lf + 1, line++) {
        std::string l = log.substr(at, lf - at);
        for (const char* kind : {"[VALIDATED]", "[NO OPTION]", "[NOT VALID]"}) {
            size_t k = l.find(std::string(kind) + "\x01N\x01G ID ");
            if (k == std::string::npos) continue;
            Entry e;
            e.kind = kind;
            e.line = line;
            size_t id = k + std::string(kind).size() + std::string("\x01N\x01G ID ").size();
            e.id = l.substr(id, l.find(' ', id) - id);
            size_t name = l.find("\x01H\x01Y", id) + 4;
            e.name = l.substr(name, 20);
            size_t tier = l.find("\x01H\x01R", name) + 4;
            e.tier = l.substr(tier, l.find('\x01', tier) - tier);
            size_t when = l.find("\x01M\x01H", tier) + 4;
            e.when = l.substr(when, 24);
            out.push_back(e);
        }
    }
    return out;
}

YearMonth monthofwhen(const std::string& when) {
    char mon[4] = {0};
    int year = 0;
    std::sscanf(when.c_str(), "%*s %3s %*d %*d:%*d:%*d %d", mon, &year);
    int m = 0;
    for (int i = 0; i < 12; i++) m = std::string(mon) == kMonths[i] ? i + 1 : m;
    return {year, m};
}

int tierof(const std::string& text) { return text == "$10" ? 0 : text == "$25" ? 1 : 2; }

// The money of a month, worked out from the raw files as the guide states it: every
// [VALIDATED] entry (zolp_log.txt's, and activity.log's that zolp_log.txt lacks) a sale
// at its own amount, the second of an ID left out; profit2.dat's profit, and for a sale
// it did not count what the entry's percentage leaves; the share gross less profit.
struct Expected {
    long ids[3] = {0, 0, 0};
    long sold = 0;
    double gross = 0, share = 0, profit = 0;
};

Expected expected(const std::vector<Entry>& sales, const ProfitBytes& profit, YearMonth ym) {
    Expected x;
    int m = ym.month - 1;
    bool held = profit.integer(ProfitBytes::month(1, m), 2) == ym.year;
    std::set<std::string> seen[3];
    for (int t = 0; t < 3; t++) {
        long logged = 0, again = 0;
        double gross = 0, againgross = 0;
        for (const Entry& e : sales) {
            if (tierof(e.tier) != t) continue;
            bool first = seen[t].insert(e.id).second;
            if (monthofwhen(e.when).year != ym.year || monthofwhen(e.when).month != ym.month) continue;
            double amount = std::atof(e.tier.c_str() + 1);
            logged++;
            gross += amount;
            if (!first) {
                again++;
                againgross += amount;
            }
        }
        long counted = held ? profit.integer(ProfitBytes::month(t + 1, m) + 2, 4) : 0;
        double recorded = held ? profit.real(ProfitBytes::month(t + 1, m) + 8) : 0.0;
        int percent = static_cast<int>(profit.integer(ProfitBytes::month(t + 1, m) + 6, 2));
        double each = (logged > 0 ? gross / static_cast<double>(logged) : 0.0) * (1 - percent / 100.0);
        long n = std::max(logged, counted) - again;
        double p = recorded + static_cast<double>(std::max(0L, logged - counted) - again) * each;
        double g = gross - againgross;
        x.ids[t] = n;
        x.sold += n;
        x.gross += g;
        x.profit += p;
        x.share += g - p;
    }
    return x;
}

// Dollars as the page writes them: $1,234.50.
std::string pagemoney(double v) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.2f", v);
    std::string s = digits, whole = s.substr(0, s.find('.')), out;
    for (size_t i = 0; i < whole.size(); i++) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return "$" + out + s.substr(s.find('.'));
}

// The text of the page's element with the id, up to its closing tag.
std::string cell(const std::string& page, const std::string& id) {
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "(no " + id + ")";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find('<', at) - at);
}

// The words of the page's last entries for the entry of the ID: its row's "kind" cell.
std::string kindof(const std::string& page, const std::string& id) {
    size_t at = page.find("<td class=\"id\">" + id + "</td>");
    if (at == std::string::npos) return "(no entry of " + id + ")";
    size_t row = page.rfind("<tr", at), kind = page.find("<td class=\"kind\">", row);
    if (row == std::string::npos || kind == std::string::npos || kind > at) return "(no kind)";
    kind += 17;
    return page.substr(kind, page.find('<', kind) - kind);
}

// The door's board: three tiers of IDs, the sample options, hacker.cfg, and profit2.dat
// as the door made it last year.
struct Board {
    Bbs bbs;
    int user = 1;

    testing::AssertionResult make() {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Ann Buyer"});
        r = r ? bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n1000003\r\n1000004\r\n1000005\r\n") : r;
        r = r ? bbs.writefile("door/25$code.dat", "2500001\r\n2500002\r\n2500003\r\n") : r;
        r = r ? bbs.writefile("door/XX$code.dat", "1500001\r\n1500002\r\n1500003\r\n") : r;
        r = r ? bbs.writefile("door/hacker.cfg", "10\r\n0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n") : r;
        r = r ? bbs.writefile("door/profit2.dat", ProfitBytes::fresh(e2e::thisyear() - 1, 1000000).bytes) : r;
        return r;
    }

    // One caller on node 1 at the moment given takes the road: the menu key, the ID; the
    // door run with args. How the door ended.
    std::string call(time_t when, const std::string& name, const std::string& key, const std::string& id,
                     const std::vector<std::string>& args = {"15"}) {
        if (!bbs.dropfilefor(1, name, ++user)) return "no drop file";
        setenv("KIVADO_TEST_CLOCK", std::to_string(static_cast<long long>(when)).c_str(), 1);
        PtyDoor door;
        if (!door.start(bbs.doordir(), args, "../node1/")) return "no start";
        e2e::Script script;
        script.menukeys = {key};
        script.id = id;
        std::string ending = e2e::drive(door, script);
        unsetenv("KIVADO_TEST_CLOCK");
        bbs.removefile("node1/MODUSER.DAT");  // the BBS takes it once the door has ended
        return ending;
    }

    // The same, while another node holds the file the whole time.
    std::string callheld(const std::string& held, time_t when, const std::string& name, const std::string& key,
                         const std::string& id) {
        int fd = open(bbs.path("door/" + held).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || !e2e::holdwriter(fd)) return "cannot hold " + held;
        std::string ending = call(when, name, key, id);
        close(fd);
        return ending;
    }

    ProfitBytes profit() const {
        ProfitBytes p;
        p.bytes = readfile(bbs.path("door/profit2.dat"));
        return p;
    }
};

TEST(E2eCheckMoney, TheFiguresAddUpOnWhatTheLogsRecordedAndEveryUncountedSaleIsFound) {
    Board b;
    ASSERT_TRUE(b.make());
    time_t now = time(nullptr);
    YearMonth m2 = monthof(moment(2, 1, 12)), m1 = monthof(moment(1, 1, 12)), m0 = monthof(now);

    // Two months ago: a $10 sale at 25 %, the percentage set to 50 %, another $10 sale.
    ASSERT_EQ(b.call(moment(2, 5, 10), "Ann Buyer", "1", "1000001"), "exit 0");
    ProfitBytes p = b.profit();
    p.putinteger(ProfitBytes::month(1, m2.month - 1) + 6, 2, 50);
    ASSERT_TRUE(b.bbs.writefile("door/profit2.dat", p.bytes));
    ASSERT_EQ(b.call(moment(2, 7, 10), "Bob Buyer", "1", "1000005"), "exit 0");

    // Last month: the alternate amount 15, then 20; 2500001 sold, its code list restored
    // from the copy before, and sold again; profit2.dat held while 1000002 is sold, then
    // 1000003 counted; held again while 2500002 is sold, the last $25 sale.
    ASSERT_EQ(b.call(moment(1, 3, 10), "Cy Alt", "3", "1500001", {"15"}), "exit 0");
    ASSERT_EQ(b.call(moment(1, 4, 10), "Di Alt", "3", "1500002", {"20"}), "exit 0");
    std::string before = readfile(b.bbs.path("door/25$code.dat"));
    ASSERT_EQ(b.call(moment(1, 5, 10), "Ed Twice", "2", "2500001"), "exit 0");
    ASSERT_TRUE(b.bbs.writefile("door/25$code.dat", before));
    ASSERT_EQ(b.call(moment(1, 6, 10), "Flo Again", "2", "2500001"), "exit 0");
    ASSERT_EQ(b.callheld("profit2.dat", moment(1, 10, 10), "Gus Held", "1", "1000002"), "exit 0");
    ASSERT_EQ(b.call(moment(1, 11, 10), "Hal Later", "1", "1000003"), "exit 0");
    ASSERT_EQ(b.callheld("profit2.dat", moment(1, 12, 10), "Ivy Held", "2", "2500002"), "exit 0");

    // This month: zolp_log.txt held on the paid road; a wrong ID with HACKER (locked
    // out), and one without.
    time_t start = moment(0, 1, 0);
    ASSERT_EQ(b.callheld("zolp_log.txt", std::max(start + 10, now - 120), "Jo Unlogged", "1", "1000004"), "exit 0");
    ASSERT_EQ(b.call(std::max(start + 20, now - 60), "Kim Guess", "1", "9999999", {"15", "hacker"}), "exit 247");
    ASSERT_EQ(b.call(std::max(start + 30, now - 30), "Lou Typo", "1", "9999998"), "exit 0");

    // The raw files: the sales of both logs, each once, and profit2.dat.
    std::vector<Entry> zolp = entriesof(readfile(b.bbs.path("door/zolp_log.txt")));
    std::vector<Entry> activity = entriesof(readfile(b.bbs.path("door/activity.log")));
    std::set<std::string> logged;
    std::vector<Entry> sales;
    for (const Entry& e : zolp) {
        if (e.kind != "[NOT VALID]") logged.insert(e.id);
        if (e.kind == "[VALIDATED]") sales.push_back(e);
    }
    std::vector<Entry> alone;
    for (const Entry& e : activity) {
        if (e.kind == "[VALIDATED]" && !logged.count(e.id)) alone.push_back(e);
    }
    ASSERT_EQ(alone.size(), 1u);  // 1000004's: zolp_log.txt could not be written
    EXPECT_EQ(alone[0].id, "1000004");
    sales.insert(sales.end(), alone.begin(), alone.end());
    ProfitBytes profit = b.profit();
    EXPECT_EQ(profit.integer(ProfitBytes::count(1), 4), 4);  // 1000002 not counted; 1000004 counted
    EXPECT_EQ(profit.integer(ProfitBytes::count(2), 4), 2);  // 2500002 not counted

    std::string page = b.bbs.path("page.html");
    CheckRun html = runcheck({"--html", page, "--amount", "20", b.bbs.doordir()});
    CheckRun listing = runcheck({"--amount", "20", b.bbs.doordir()});
    ASSERT_EQ(html.code, 1);
    ASSERT_EQ(listing.code, 1) << listing.out;
    std::string h = readfile(page);

    // Each month's figures, in the listing and the page, as the raw files give them.
    for (const YearMonth& ym : {m2, m1, m0}) {
        Expected x = expected(sales, profit, ym);
        std::string mm = (ym.month < 10 ? "m0" : "m") + std::to_string(ym.month);
        EXPECT_EQ(cell(h, mm + "-gross"), pagemoney(x.gross)) << kMonths[ym.month - 1];
        EXPECT_EQ(cell(h, mm + "-share"), pagemoney(x.share)) << kMonths[ym.month - 1];
        EXPECT_EQ(cell(h, mm + "-profit"), pagemoney(x.profit)) << kMonths[ym.month - 1];
        for (int t = 0; t < 3; t++) {
            EXPECT_EQ(cell(h, "t" + std::to_string(t + 1) + "-" + mm + "-sold"), std::to_string(x.ids[t]))
                << kMonths[ym.month - 1] << " tier " << t + 1;
        }
        char line[200];
        std::snprintf(line, sizeof line, "  %s %d: %ld ID%s sold, gross $%.2f, billing share $%.2f, profit $%.2f ($10 "
                      "%ld, $25 %ld, $20 %ld)\n", kMonths[ym.month - 1], ym.year, x.sold, x.sold == 1 ? "" : "s",
                      x.gross, x.share, x.profit, x.ids[0], x.ids[1], x.ids[2]);
        EXPECT_NE(listing.out.find(line), std::string::npos) << line << listing.out;
    }
    Expected month = expected(sales, profit, m0);
    EXPECT_EQ(cell(h, "head-month-sold"), std::to_string(month.sold));
    EXPECT_EQ(cell(h, "head-month-profit"), pagemoney(month.profit));
    double last12 = 0;
    for (const YearMonth& ym : {m2, m1, m0}) last12 += expected(sales, profit, ym).gross;
    EXPECT_EQ(cell(h, "head-last12-gross"), pagemoney(last12));

    // What those figures come to, by hand: two months ago $10 at 25 % and 50 %: gross
    // $20.00, profit $12.50 as recorded, share $7.50 (today's 50 % would say $10.00);
    // last month's alternate sales at $15 and $20 (not 2 x $20); 2500001's second sale
    // left out; 1000002 and 2500002 reckoned at 25 %.
    Expected two = expected(sales, profit, m2), one = expected(sales, profit, m1);
    EXPECT_DOUBLE_EQ(two.gross, 20.0);
    EXPECT_DOUBLE_EQ(two.profit, 12.5);
    EXPECT_DOUBLE_EQ(two.share, 7.5);
    EXPECT_EQ(one.ids[0], 2);
    EXPECT_EQ(one.ids[1], 2);
    EXPECT_EQ(one.ids[2], 2);
    EXPECT_DOUBLE_EQ(one.gross, 20.0 + 50.0 + 35.0);
    EXPECT_DOUBLE_EQ(one.profit, 15.0 + 37.5 + 26.25);
    std::string sm2 = std::string(kMonths[m2.month - 1]) + " " + std::to_string(m2.year);
    std::string sm1 = std::string(kMonths[m1.month - 1]) + " " + std::to_string(m1.year);
    EXPECT_NE(listing.out.find("    $10: the percentage changed after the sales: $12.50 profit recorded of $20.00, "
                               "where 50 % leaves $10.00\n"),
              std::string::npos)
        << listing.out;

    // The sales not counted: 2500002 came after the last $25 sale counted; 1000002 is
    // one of two, as a $10 sale was counted after it in a later month.
    EXPECT_NE(listing.out.find("WARNING profit2.dat: $25, " + sm1 + ": 3 in the logs, 2 counted in profit2.dat: add the "
                               "sale of ID 2500002, "),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find("WARNING profit2.dat: $10, " + sm1 + ": 2 in the logs, 1 counted in profit2.dat: add "
                               "with M (IDs +1, profit +$7.50, in the month and in the tier's all-time totals): 1 of "
                               "these 2, which the files cannot tell: ID 1000002, "),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find("ID 1000003, "), std::string::npos);
    EXPECT_EQ(listing.out.find("WARNING profit2.dat: $20"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("ID 2500001 sold twice: one payment"), std::string::npos) << listing.out;
    EXPECT_NE(h.find("id=\"money-twice-count\">1<"), std::string::npos);
    EXPECT_NE(h.find("id=\"money-reckoned\""), std::string::npos);

    // 1000004 was served: never one to check and serve.
    EXPECT_EQ(listing.out.find("check and serve: ID 1000004"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("  in activity.log alone: ID 1000004 (Jo Unlogged, $10, "), std::string::npos)
        << listing.out;

    // The wrong IDs: locked out only where the door did it.
    EXPECT_EQ(kindof(h, "9999999"), "locked out: ID guess");
    EXPECT_EQ(kindof(h, "9999998"), "wrong ID");

    // activity.log deleted with Z: 1000004 cannot be told from an ID taken without an
    // entry, and the lock-out cannot be told at all; the check says both.
    ASSERT_TRUE(b.bbs.removefile("door/activity.log"));
    CheckRun without = runcheck({"--html", page, "--amount", "20", b.bbs.doordir()});
    listing = runcheck({"--amount", "20", b.bbs.doordir()});
    h = readfile(page);
    EXPECT_NE(listing.out.find("  check and serve: ID 1000004, 10$used.dat line "), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("  untold: activity.log is missing (deleted with Z, or the door runs with NOLOG): an ID "
                               "whose zolp_log.txt entry the door could not write"),
              std::string::npos)
        << listing.out;
    EXPECT_NE(h.find("whether a wrong ID locked its caller out cannot be told"), std::string::npos);
    EXPECT_EQ(kindof(h, "9999999"), "wrong ID");
    EXPECT_NE(listing.out.find("  " + sm2 + ": "), std::string::npos);
}

}  // namespace
