// kivado-check on a board the real door made over three years on the tests' clock (April
// 2025 to March 2028, in Tokyo), with the events a real board has: sales at month-end and
// on the leap day, special offers, callers who hang up at the option prompt, wrong IDs
// with and without HACKER, test drives, profit2.dat and zolp_log.txt held by another
// process while a caller redeems, a code list restored from a backup and an ID sold
// twice, a percentage changed mid-month, the alternate amount changed, rotations of the
// log by date and gzip'd, an account change the BBS never applied, served.txt with a
// byte-order mark. The checker's listing and page are compared with figures the test
// works out from the raw files alone.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checkboard.h"
#include "checkrun.h"
#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::CheckRun;
using e2e::runcheck;
using e2e::Board;
using e2e::Call;
using e2e::Day;
using e2e::Entry;
using e2e::ProfitBytes;
using e2e::readfile;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kTokyo = 9;  // the door's zone, hours east of UTC, without summer time

time_t tokyo(int y, int m, int d, int hh, int mm) { return e2e::zoned(y, m, d, hh, mm, kTokyo); }

int monthdays(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// TZ for the doors the test runs (they take the test's environment), put back after it.
struct DoorZone {
    bool had = getenv("TZ") != nullptr;
    std::string old = had ? getenv("TZ") : "";
    DoorZone() {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
    ~DoorZone() {
        had ? setenv("TZ", old.c_str(), 1) : unsetenv("TZ");
        tzset();
    }
};

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

std::string idlist(long first, int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; i++) ids.push_back(std::to_string(first + i));
    return crlf(ids);
}

// ---------------------------------------------------------------- the board

const char* const kCallers[] = {"Ann Archer", "Bo Baker", "Cy Cole", "Di Dunn",
                                "Ed Eads",    "Flo Fox",  "Gus Gray", "Hal Hunt"};

// The moment the check is made: a Sunday morning in March 2028, twelve days after the
// leap day.
const time_t kNow = tokyo(2028, 3, 12, 10, 0);

struct Made {
    std::string dir;
    std::vector<std::string> nooption;  // the IDs of the callers who hung up at the option prompt
    std::string twice;                  // the ID sold a second time
    int calls = 0;
};

class BoardMaker {
public:
    explicit BoardMaker(Bbs& bbs) : bbs_(bbs), board_(bbs) {}

    // One step of the board at a moment: a call, or the sysop's hand.
    void at(time_t when, std::function<void()> step) { steps_.emplace(when, std::move(step)); }

    // A sale of the tier by the next caller, on the next of nodes 1 to 3.
    Call sale(time_t when, int tier, const std::string& id = "") {
        Call c = caller(when);
        c.keys = {std::to_string(tier + 1)};
        c.ids = {id.empty() ? nextid(tier) : id};
        return c;
    }

    Call caller(time_t when) {
        Call c;
        c.at = when;
        c.node = 1 + turn_ % 3;
        c.name = kCallers[turn_ % 8];
        c.user = 2 + turn_ % 8;
        turn_++;
        // The sysop changed the alternate amount from 15 to 20 on 1 October 2026. This
        // sysop serves by hand every caller who paid and was not served.
        c.args = {when < tokyo(2026, 10, 1, 0, 0) ? "15" : "20", "byhand"};
        return c;
    }

    std::string nextid(int tier) {
        static const long first[3] = {1000001, 2500001, 1500001};
        return std::to_string(first[tier] + next_[tier]++);
    }

    // Runs the call; expects the door to end as `ending` says, having said `says`.
    void run(const Call& c, const std::string& ending = "exit 0", const std::string& says = "") {
        std::string out;
        EXPECT_EQ(board_.call(c, &out), ending) << c.name << " at " << c.at << "\n" << e2e::escaped(out);
        EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << e2e::escaped(out);
        made_.calls++;
    }

    void play() {
        for (auto& [when, step] : steps_) step();
    }

    Bbs& bbs_;
    Board board_;
    Made made_;

private:
    std::multimap<time_t, std::function<void()>> steps_;
    int turn_ = 0;
    long next_[3] = {0, 0, 0};
};

// The door's files before the first call: the option file of the samples, code lists,
// special offers on Christmas and on the leap day, the lock-out and the test drive; and
// the door's line in the BBS's xtrn.ini as it stands at the end (the amount 20).
void setupdoor(Bbs& bbs) {
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--nodes", "4"}));
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", idlist(1000001, 60)));
    ASSERT_TRUE(bbs.writefile("door/25$code.dat", idlist(2500001, 45)));
    ASSERT_TRUE(bbs.writefile("door/XX$code.dat", idlist(1500001, 42)));
    ASSERT_TRUE(bbs.writefile("door/specials.cfg", crlf({"Dec", "25", "7", "0", "100", "Feb", "29", "3", "0", "50"})));
    ASSERT_TRUE(bbs.writefile("door/hacker.cfg", crlf({"10", "0", "", "", "", "", "", "", "", "", "", "", "", "", "", ""})));
    ASSERT_TRUE(bbs.writefile("door/testdrv.dat", crlf({"Go4It", "60"})));
    ASSERT_TRUE(bbs.writefile("door/testdrv.cfg", crlf({"55", "3", "", "", "", "", "", "", "30", "", "", "", "", "", "", ""})));
    ASSERT_TRUE(bbs.writefile("ctrl/xtrn.ini", "[prog:MAIN:KIVADO]\nname=Kivado\ncmd=./kivado 20\nstartup_dir=" +
                                                   bbs.doordir() + "\nsettings=16397\n"));
}

// Three years of sales, three a month (the 3rd, the 17th and the month's last day at two
// minutes to midnight), none in June 2027; and the events between them.
void makeboard(BoardMaker& b) {
    Bbs& bbs = b.bbs_;
    int i = 0;
    for (int y = 2025; y <= 2028; y++) {
        for (int m = 1; m <= 12; m++) {
            if ((y == 2025 && m < 4) || (y == 2028 && m > 3) || (y == 2027 && m == 6)) continue;
            const int days[3] = {3, 17, monthdays(y, m)};
            const int hours[3][2] = {{10, 15}, {19, 40}, {23, 58}};
            for (int j = 0; j < 3; j++) {
                time_t when = tokyo(y, m, days[j], hours[j][0], hours[j][1]);
                if (when >= kNow) continue;
                int tier = (i + j) % 3;
                b.at(when, [&b, when, tier] { b.run(b.sale(when, tier)); });
            }
            i++;
        }
    }
    // Christmas, with its special offer.
    for (int y : {2025, 2026, 2027}) {
        time_t when = tokyo(y, 12, 25, 20, 0);
        b.at(when, [&b, when, y] { b.run(b.sale(when, y % 3)); });
    }
    // A wrong ID, then the right one, in one call without HACKER.
    b.at(tokyo(2025, 6, 6, 14, 0), [&b] {
        Call c = b.caller(tokyo(2025, 6, 6, 14, 0));
        c.keys = {"1", "1"};
        c.ids = {"1999999", b.nextid(0)};
        b.run(c);
    });
    // Callers who hang up at the option prompt: two served by hand since, two not.
    auto hangup = [&b](time_t when, int tier) {
        b.at(when, [&b, when, tier] {
            Call c = b.sale(when, tier);
            c.hangup = true;
            b.made_.nooption.push_back(c.ids[0]);
            b.run(c);
        });
    };
    hangup(tokyo(2025, 8, 10, 21, 30), 1);
    hangup(tokyo(2026, 11, 3, 22, 10), 2);
    hangup(tokyo(2027, 9, 15, 18, 0), 1);
    hangup(tokyo(2028, 3, 5, 20, 0), 0);
    // Test drives.
    for (time_t when : {tokyo(2025, 10, 5, 16, 0), tokyo(2027, 3, 20, 15, 0)}) {
        b.at(when, [&b, when] {
            Call c = b.caller(when);
            c.keys = {"T"};
            c.code = "Go4It";
            b.run(c, "exit 0", "Please enter Test Drive Code : ");
        });
    }
    // Wrong IDs with HACKER: a caller locked out, twice; the sysop, never.
    for (time_t when : {tokyo(2026, 2, 14, 11, 0), tokyo(2028, 3, 2, 9, 30)}) {
        b.at(when, [&b, when] {
            Call c = b.caller(when);
            c.args.push_back("hacker");
            c.keys = {"3"};
            c.ids = {"1234567"};
            b.run(c, "exit 247", "For security purposes you account has been limited");
        });
    }
    b.at(tokyo(2028, 2, 26, 10, 0), [&b] {
        Call c = b.caller(tokyo(2028, 2, 26, 10, 0));
        c.name = "Demo Sysop";
        c.user = 1;
        c.level = 99;
        c.args.push_back("hacker");
        c.keys = {"2"};
        c.ids = {"2599999"};
        b.run(c);
    });
    // A wrong ID without HACKER, a short one, and then the caller's right one.
    b.at(tokyo(2028, 3, 8, 15, 0), [&b] {
        Call c = b.caller(tokyo(2028, 3, 8, 15, 0));
        c.keys = {"1", "1"};
        c.ids = {"100001", b.nextid(0)};
        b.run(c);
    });
    // The sysop backs 10$code.dat up on 1 May 2026 and copies it back on 1 July: the $10
    // IDs sold in between are unused again, and on 10 October 2027 the first of them is
    // redeemed a second time.
    static std::string backup;
    static std::string firstafter;
    b.at(tokyo(2026, 5, 1, 8, 0), [&bbs] { backup = readfile(bbs.path("door/10$code.dat")); });
    b.at(tokyo(2026, 5, 1, 8, 1), [&b] { firstafter = b.nextid(0); });
    b.at(tokyo(2026, 5, 1, 8, 2), [&b] {
        // The ID just taken for the record is the next $10 sale's: sold at once.
        b.run(b.sale(tokyo(2026, 5, 1, 8, 2), 0, firstafter));
    });
    b.at(tokyo(2026, 7, 1, 8, 0), [&b, &bbs] {
        ASSERT_TRUE(bbs.writefile("door/10$code.dat", backup));
        b.board_.touch("door/10$code.dat", tokyo(2026, 7, 1, 8, 0));
    });
    b.at(tokyo(2027, 10, 10, 13, 0), [&b] {
        b.made_.twice = firstafter;
        b.run(b.sale(tokyo(2027, 10, 10, 13, 0), 0, firstafter));
    });
    // The percentage of May's $25 sales changed from 25 to 30 between two sales of May 2027,
    // in profit2.dat at its documented place.
    b.at(tokyo(2027, 5, 10, 12, 0), [&b] { b.run(b.sale(tokyo(2027, 5, 10, 12, 0), 1)); });
    b.at(tokyo(2027, 5, 15, 9, 0), [&b, &bbs] {
        ProfitBytes p;
        p.bytes = readfile(bbs.path("door/profit2.dat"));
        ASSERT_EQ(p.bytes.size(), ProfitBytes::size);
        ASSERT_EQ(p.integer(ProfitBytes::month(2, 4), 2), 2027);
        p.putinteger(ProfitBytes::month(2, 4) + 6, 2, 30);
        ASSERT_TRUE(bbs.writefile("door/profit2.dat", p.bytes));
        b.board_.touch("door/profit2.dat", tokyo(2027, 5, 15, 9, 0));
    });
    b.at(tokyo(2027, 5, 25, 12, 0), [&b] { b.run(b.sale(tokyo(2027, 5, 25, 12, 0), 1)); });
    // logrotate: by date with `extension .txt` on 1 August 2027; the sysop then changed
    // to numbered rotations, gzip'd, on 1 January 2028.
    b.at(tokyo(2027, 8, 1, 0, 0), [&bbs] {
        std::filesystem::rename(bbs.path("door/zolp_log.txt"), bbs.path("door/zolp_log-20270801.txt"));
    });
    b.at(tokyo(2028, 1, 1, 0, 0), [&bbs] {
        std::filesystem::rename(bbs.path("door/zolp_log.txt"), bbs.path("door/zolp_log.txt.1"));
        ASSERT_EQ(std::system(("gzip -n '" + bbs.path("door/zolp_log.txt.1") + "'").c_str()), 0);
    });
    // zolp_log.txt held by another process while a caller redeems: the entry is only in
    // activity.log. profit2.dat held so: the sale is served and not counted.
    b.at(tokyo(2027, 12, 5, 17, 30), [&b, &bbs] {
        e2e::Holder hold(bbs.path("door/zolp_log.txt"));
        b.run(b.sale(tokyo(2027, 12, 5, 17, 30), 0), "exit 0", "Can't ntopen zolp_log.txt.");
    });
    b.at(tokyo(2028, 1, 20, 12, 30), [&b, &bbs] {
        e2e::Holder hold(bbs.path("door/profit2.dat"));
        b.run(b.sale(tokyo(2028, 1, 20, 12, 30), 1), "exit 0", "Can't nopen profit2.dat.");
    });
    // The BBS goes away while a caller on node 4 is at the thank-you pause: the change stays.
    b.at(tokyo(2028, 2, 20, 19, 0), [&b] {
        Call c = b.sale(tokyo(2028, 2, 20, 19, 0), 2);
        c.node = 4;
        c.keepchange = true;
        b.run(c);
    });
    // The leap day, with its offer, at noon (and at two minutes to midnight above).
    b.at(tokyo(2028, 2, 29, 12, 0), [&b] { b.run(b.sale(tokyo(2028, 2, 29, 12, 0), 1)); });
    // served.txt as a Windows editor saves it: the two callers served by hand.
    b.at(tokyo(2028, 3, 9, 9, 0), [&b, &bbs] {
        ASSERT_GE(b.made_.nooption.size(), 2u);
        ASSERT_TRUE(bbs.writefile("door/served.txt", "\xEF\xBB\xBF" + b.made_.nooption[0] +
                                                         " phoned, served by hand\r\n# served by hand\r\n" +
                                                         b.made_.nooption[1] + "\r\n"));
        b.board_.touch("door/served.txt", tokyo(2028, 3, 9, 9, 0));
    });
}

// ---------------------------------------------------------------- the raw files

struct YearMonth {
    int year = 0, month = 0;  // month 1 to 12
    bool operator<(const YearMonth& o) const { return year != o.year ? year < o.year : month < o.month; }
};

// A ctime text as a key that sorts in time: "20280229235800".
std::string timekey(const Entry& e) {
    Day d = e.day();
    char key[32];
    std::snprintf(key, sizeof key, "%04d%02d%02d%s", d.year, d.month, d.day, e.when.substr(11, 8).c_str());
    return key;
}

// Everything the figures rest on, from the board's files as they lie.
struct Raw {
    std::vector<std::string> logfiles;  // the validation logs, oldest first
    std::vector<Entry> logs;            // their entries, in that order
    std::vector<Entry> activity;        // activity.log's
    std::vector<Entry> sales;           // every [VALIDATED] entry: the logs', and activity.log's they lack
    std::vector<bool> second;           // per sale: an ID its tier had sold before
    ProfitBytes profit;
    std::vector<std::string> codes[3], used[3];
    std::set<std::string> served;
    std::vector<int> changes;           // nodes whose directory holds an account change never applied
};

// The rotations by their names: dated ones by their date, numbered ones from the highest
// number down, then zolp_log.txt itself.
std::vector<std::string> logorder(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> dated;
    std::vector<std::pair<long, std::string>> numbered;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::string n = f.path().filename().string();
        if (n.compare(0, 9, "zolp_log-") == 0) dated.push_back({n.substr(9, 8), n});
        if (n.compare(0, 13, "zolp_log.txt.") == 0) numbered.push_back({std::atol(n.c_str() + 13), n});
    }
    std::sort(dated.begin(), dated.end());
    std::sort(numbered.rbegin(), numbered.rend());
    std::vector<std::string> order;
    for (const auto& d : dated) order.push_back(d.second);
    for (const auto& n : numbered) order.push_back(n.second);
    if (std::filesystem::exists(dir + "/zolp_log.txt")) order.push_back("zolp_log.txt");
    return order;
}

Raw readraw(const Bbs& bbs) {
    Raw r;
    std::string dir = bbs.doordir();
    r.logfiles = logorder(dir);
    for (const std::string& f : r.logfiles) {
        std::string text = f.size() > 3 && f.compare(f.size() - 3, 3, ".gz") == 0 ? e2e::gunzipped(dir + "/" + f)
                                                                                  : readfile(dir + "/" + f);
        EXPECT_FALSE(text.empty()) << f;
        for (const Entry& e : e2e::entriesof(text, f)) r.logs.push_back(e);
    }
    r.activity = e2e::entriesof(readfile(dir + "/activity.log"), "activity.log");
    std::multiset<std::string> inlogs;
    auto twin = [](const Entry& e) { return e.kind + e.id + "|" + e.name + "|" + e.tier + "|" + e.when; };
    for (const Entry& e : r.logs) {
        inlogs.insert(twin(e));
        if (e.kind == "[VALIDATED]") r.sales.push_back(e);
    }
    for (const Entry& e : r.activity) {
        auto it = inlogs.find(twin(e));
        if (it != inlogs.end()) {
            inlogs.erase(it);
        } else if (e.kind == "[VALIDATED]") {
            r.sales.push_back(e);
        }
    }
    std::stable_sort(r.sales.begin(), r.sales.end(), [](const Entry& a, const Entry& b) { return timekey(a) < timekey(b); });
    std::set<std::string> sold[3];
    for (const Entry& e : r.sales) r.second.push_back(!sold[e.tierindex()].insert(e.id).second);
    r.profit.bytes = readfile(dir + "/profit2.dat");
    static const char* const lists[3] = {"10$", "25$", "XX$"};
    for (int t = 0; t < 3; t++) {
        r.codes[t] = e2e::linesof(readfile(dir + "/" + lists[t] + "code.dat"));
        r.used[t] = e2e::linesof(readfile(dir + "/" + lists[t] + "used.dat"));
    }
    r.served = e2e::servedids(readfile(dir + "/served.txt"));
    std::string dab = readfile(bbs.path("ctrl/node.dab"));
    for (int n = 1; n <= 4; n++) {
        // A node waiting for a caller (status 0 in its record's first byte) runs no program.
        bool idle = dab.size() >= static_cast<size_t>(15 * n) && dab[static_cast<size_t>(15 * (n - 1))] == 0;
        if (idle && std::filesystem::exists(bbs.path("node" + std::to_string(n) + "/MODUSER.DAT"))) r.changes.push_back(n);
    }
    return r;
}

// The money of a period as the guide gives it: every sale at the amount its entry names,
// the second sale of an ID left out (the billing service paid once); the profit
// profit2.dat recorded for the month, with what the month's percentage leaves of a sale
// it did not count, less what it recorded for a second sale; the share the gross less
// the profit.
struct Money {
    long sold = 0;
    double gross = 0, share = 0, profit = 0;
    long uncounted = 0;  // sales profit2.dat did not count: to add with M
    long twice = 0;      // second sales
    double twicegross = 0;
};

Money tiermoney(const Raw& r, YearMonth ym, int t) {
    Money x;
    long logged = 0;
    double unit = 0;  // the dollars of one sale of the month, as its entries name them
    for (size_t i = 0; i < r.sales.size(); i++) {
        const Entry& e = r.sales[i];
        Day d = e.day();
        if (e.tierindex() != t || d.year != ym.year || d.month != ym.month) continue;
        logged++;
        EXPECT_TRUE(unit == 0 || unit == e.amount()) << "one amount a tier's month on this board";
        unit = e.amount();
        if (r.second[i]) {
            x.twice++;
            x.twicegross += e.amount();
        } else {
            x.sold++;
            x.gross += e.amount();
        }
    }
    size_t m = ProfitBytes::month(t + 1, ym.month - 1);
    bool held = r.profit.integer(m, 2) == ym.year;
    long counted = held ? static_cast<long>(r.profit.integer(m + 2, 4)) : 0;
    double recorded = held ? r.profit.real(m + 8) : 0.0;
    double left = unit * (1.0 - static_cast<double>(r.profit.integer(m + 6, 2)) / 100.0);
    EXPECT_LE(counted, logged) << "profit2.dat counts no sale the logs lack on this board";
    x.uncounted = logged - counted;
    x.profit = recorded + static_cast<double>(x.uncounted) * left - static_cast<double>(x.twice) * left;
    x.share = x.gross - x.profit;
    return x;
}

Money periodmoney(const Raw& r, const std::vector<YearMonth>& months) {
    Money sum;
    for (YearMonth ym : months) {
        for (int t = 0; t < 3; t++) {
            Money x = tiermoney(r, ym, t);
            sum.sold += x.sold;
            sum.gross += x.gross;
            sum.share += x.share;
            sum.profit += x.profit;
            sum.uncounted += x.uncounted;
            sum.twice += x.twice;
            sum.twicegross += x.twicegross;
        }
    }
    return sum;
}

// A period's money in the listing's words.
std::string moneywords(const Money& x) {
    char text[160];
    std::snprintf(text, sizeof text, "%ld ID%s sold, gross $%.2f, billing share $%.2f, profit $%.2f", x.sold,
                  x.sold == 1 ? "" : "s", x.gross, x.share, x.profit);
    return text;
}

// The months of this month, this year and the last 12 months of a day.
std::vector<YearMonth> lastmonths(Day today, int count) {
    std::vector<YearMonth> months;
    for (int i = count - 1; i >= 0; i--) {
        int k = today.year * 12 + (today.month - 1) - i;
        months.push_back({k / 12, k % 12 + 1});
    }
    return months;
}

// A tier's stock and its sales of 30 days, in the words of the listing and the page.
struct Stock {
    long lines = 0;    // unused lines a caller can type
    long stock = 0;    // distinct IDs on them never sold
    long soldagain = 0;  // distinct IDs on them sold already
    long sold30 = 0;
    std::string lasts, reorder, status;
};

Stock tierstock(const Raw& r, int t, Day today, long low) {
    Stock s;
    std::set<std::string> sold;
    for (const auto& used : r.used) sold.insert(used.begin(), used.end());
    for (const Entry& e : r.logs)
        if (e.kind == "[VALIDATED]" && e.tierindex() == t) sold.insert(e.id);
    std::set<std::string> unused, again;
    for (const std::string& l : r.codes[t]) {
        if (!e2e::typeable(l)) continue;
        s.lines++;
        (sold.count(l) ? again : unused).insert(l);
    }
    s.stock = static_cast<long>(unused.size());
    s.soldagain = static_cast<long>(again.size());
    for (const Entry& e : r.logs) {
        long age = e2e::daysof(today) - e2e::daysof(e.day());
        if (e.kind == "[VALIDATED]" && e.tierindex() == t && age >= 0 && age < 30) s.sold30++;
    }
    long lasts = s.sold30 > 0 ? s.stock * 30 / s.sold30 : -1;
    s.lasts = lasts < 0 ? "no sales in 30 days" : lasts == 1 ? "1 day" : std::to_string(lasts) + " days";
    if (s.stock < low) {
        s.reorder = "now";
    } else if (s.sold30 > 0) {
        Day d = e2e::dayfrom(e2e::daysof(today) + (s.stock - low) * 30 / s.sold30 + 1);
        s.reorder = std::to_string(d.day) + " " + kMonths[d.month - 1] + " " + std::to_string(d.year);
    }
    if (s.soldagain > 0) {
        s.status = std::to_string(s.lines) + " lines, " + std::to_string(s.soldagain) + " already sold: mark them used";
    } else {
        s.status = s.stock == 0 ? "none left" : s.stock < low ? "running out: under " + std::to_string(low) : "enough";
    }
    return s;
}

// The callers to serve: the [NO OPTION] callers served.txt does not list, the IDs taken
// that no log and no activity.log entry tells of (a door stopped on the redemption), and
// the account changes the BBS never applied.
struct Serve {
    std::vector<Entry> nooption;
    std::vector<std::string> unlogged;
    long count() const;
    long changes = 0;
};

long Serve::count() const { return static_cast<long>(nooption.size() + unlogged.size()) + changes; }

Serve toserve(const Raw& r) {
    Serve s;
    std::set<std::string> told;
    for (const Entry& e : r.logs) {
        if (e.kind == "[VALIDATED]" || e.kind == "[NO OPTION]") told.insert(e.id);
        if (e.kind == "[NO OPTION]" && !r.served.count(e.id)) s.nooption.push_back(e);
    }
    for (const Entry& e : r.activity)
        if (e.kind == "[VALIDATED]") told.insert(e.id);
    for (const auto& used : r.used)
        for (const std::string& id : used)
            if (!told.count(id) && !r.served.count(id)) s.unlogged.push_back(id);
    s.changes = static_cast<long>(r.changes.size());
    return s;
}

// Whether the caller of a [NOT VALID] entry was locked out: in activity.log, the lock-out
// line is that caller's next entry after its copy of the wrong ID.
bool lockedout(const Raw& r, const Entry& wrong) {
    for (size_t i = 0; i < r.activity.size(); i++) {
        const Entry& a = r.activity[i];
        if (a.kind != wrong.kind || a.id != wrong.id || a.name != wrong.name || a.when != wrong.when) continue;
        for (size_t j = i + 1; j < r.activity.size(); j++)
            if (r.activity[j].name == wrong.name) return r.activity[j].kind == "H";
    }
    return false;
}

// How long a caller has waited since a day, as the guide words it: "today", days up to
// two months, then months, from two years on years; a month passes on its day.
std::string waited(Day since, Day today) {
    long days = e2e::daysof(today) - e2e::daysof(since);
    long months = (today.year * 12L + today.month) - (since.year * 12L + since.month) - (today.day < since.day ? 1 : 0);
    auto counted = [](long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
    if (days == 0) return "today";
    if (months < 2) return counted(days, "day");
    if (months < 24) return counted(months, "month");
    return counted(months / 12, "year");
}

std::string dollars(double v) {
    long long cents = std::llround(v * 100.0);
    std::string whole = std::to_string(cents / 100), grouped;
    for (size_t i = 0; i < whole.size(); i++) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    char text[64];
    std::snprintf(text, sizeof text, "$%s.%02lld", grouped.c_str(), cents % 100);
    return text;
}

// The text of the page's element with the id, up to its first tag inside.
std::string byid(const std::string& page, const std::string& id) {
    std::string key = "id=\"" + id + "\"";
    size_t at = page.find(key);
    if (at == std::string::npos) return "(no " + id + ")";
    size_t open = page.find('>', at) + 1;
    return page.substr(open, page.find('<', open) - open);
}

TEST(E2eCheckBoard, ThreeYearsOfTheRealDoorCheckedAgainstTheRawFiles) {
    DoorZone zone;
    Bbs bbs;
    setupdoor(bbs);
    BoardMaker b(bbs);
    makeboard(b);
    b.play();
    // Every node waits for a caller; the BBS went away and came back.
    ASSERT_TRUE(bbs.writefile("ctrl/node.dab", std::string(4 * 15, '\0')));
    b.board_.touch("ctrl/node.dab", tokyo(2028, 2, 21, 8, 0));

    const std::vector<std::string> options = {"--ctrl", bbs.path("ctrl"), "--low", "10", bbs.doordir()};
    CheckRun listing = runcheck(options, {.bin = KIVADO_CHECK_CLOCKED_BIN, .tz = "UTC", .clock = kNow});
    std::vector<std::string> pageargs = {"--html", bbs.path("page.html")};
    pageargs.insert(pageargs.end(), options.begin(), options.end());
    CheckRun html = runcheck(pageargs, {.bin = KIVADO_CHECK_CLOCKED_BIN, .tz = "UTC", .clock = kNow});
    std::string page = readfile(bbs.path("page.html"));
    ASSERT_FALSE(page.empty());
    std::string out = listing.out;

    Raw raw = readraw(bbs);
    const Day today{2028, 3, 12};
    const long low = 10;

    // The money of this month, this year and the last 12 months.
    struct Period {
        const char* id;
        std::vector<YearMonth> months;
    };
    const Period periods[] = {{"month", lastmonths(today, 1)}, {"year", lastmonths(today, 3)}, {"last12", lastmonths(today, 12)}};
    for (const Period& p : periods) {
        Money x = periodmoney(raw, p.months);
        std::string head = std::string("head-") + p.id + "-";
        EXPECT_EQ(byid(page, head + "sold"), std::to_string(x.sold)) << p.id;
        EXPECT_EQ(byid(page, head + "gross"), dollars(x.gross)) << p.id;
        EXPECT_EQ(byid(page, head + "share"), dollars(x.share)) << p.id;
        EXPECT_EQ(byid(page, head + "profit"), dollars(x.profit)) << p.id;
        std::string label = std::string(p.id) == "month" ? "this month (Mar 2028): "
                            : std::string(p.id) == "year" ? "this year (2028): "
                                                          : "last 12 months (Apr 2027 to Mar 2028): ";
        EXPECT_NE(out.find("\n  " + label + moneywords(x) + "\n"), std::string::npos) << label << moneywords(x);
    }

    // The twelve month entries: each of the year its figures are of (the window's, unless
    // the entry holds an older year and the logs no sale of the window's), in the listing
    // and the page.
    for (YearMonth ym : lastmonths(today, 12)) {
        size_t e = ProfitBytes::month(1, ym.month - 1);
        bool logged = false;
        for (const Entry& sale : raw.sales) logged = logged || (sale.day().year == ym.year && sale.day().month == ym.month);
        if (raw.profit.integer(e, 2) != ym.year && !logged) ym.year = static_cast<int>(raw.profit.integer(e, 2));
        Money x = periodmoney(raw, {ym});
        char m[8];
        std::snprintf(m, sizeof m, "m%02d-", ym.month);
        EXPECT_EQ(byid(page, m + std::string("year")), std::to_string(ym.year)) << m;
        EXPECT_EQ(byid(page, m + std::string("gross")), dollars(x.gross)) << m;
        EXPECT_EQ(byid(page, m + std::string("share")), dollars(x.share)) << m;
        EXPECT_EQ(byid(page, m + std::string("profit")), dollars(x.profit)) << m;
        std::string ids[3];
        for (int t = 0; t < 3; t++) {
            ids[t] = std::to_string(tiermoney(raw, ym, t).sold);
            EXPECT_EQ(byid(page, "t" + std::to_string(t + 1) + "-" + m + "sold"), ids[t]) << m << t;
        }
        if (x.sold == 0) continue;
        std::string line = std::string("\n  ") + kMonths[ym.month - 1] + " " + std::to_string(ym.year) + ": " +
                           moneywords(x) + " ($10 " + ids[0] + ", $25 " + ids[1] + ", $20 " + ids[2] + ")\n";
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }

    // The sales to add with M, and the loss of the IDs sold twice, over the last 12 months.
    Money year = periodmoney(raw, lastmonths(today, 12));
    ASSERT_GT(year.uncounted, 0);
    ASSERT_GT(year.twice, 0);
    std::string reckoned = page.substr(page.find("id=\"money-reckoned\""));
    reckoned = reckoned.substr(reckoned.find("#warnings-section\">") + 19);
    EXPECT_EQ(reckoned.substr(0, reckoned.find('<')), std::to_string(year.uncounted) + (year.uncounted == 1 ? " sale" : " sales"));
    EXPECT_NE(out.find("\n  the last 12 months hold " + std::to_string(year.uncounted) +
                       (year.uncounted == 1 ? " sale" : " sales") + " that profit2.dat did not count: "),
              std::string::npos)
        << out;
    EXPECT_EQ(byid(page, "money-twice-count"), std::to_string(year.twice));
    EXPECT_NE(page.find(" of the last 12 months (" + dollars(year.twicegross) + ") sold a second time"), std::string::npos);
    for (size_t i = 0; i < raw.sales.size(); i++) {
        const Entry& e = raw.sales[i];
        if (!raw.second[i]) continue;
        EXPECT_NE(out.find("\n  sold twice, one payment: ID " + e.id + ", " + e.when + ", " + e.file + " line " +
                           std::to_string(e.line) + "\n"),
                  std::string::npos)
            << e.id;
    }

    // Per tier: the IDs never sold, the sales of 30 days, the days they last, the day to
    // reorder and the status.
    for (int t = 0; t < 3; t++) {
        Stock s = tierstock(raw, t, today, low);
        std::string k = "t" + std::to_string(t + 1) + "-";
        EXPECT_EQ(byid(page, k + "unused"), std::to_string(s.stock)) << t;
        EXPECT_EQ(byid(page, k + "sold30"), std::to_string(s.sold30)) << t;
        EXPECT_EQ(byid(page, k + "days"), s.lasts) << t;
        EXPECT_EQ(byid(page, k + "reorder"), s.reorder.empty() ? "-" : s.reorder) << t;
        EXPECT_EQ(byid(page, k + "stock"), s.status) << t;
        std::string line = "in stock: " + std::to_string(s.stock) + "; sold in 30 days: " + std::to_string(s.sold30) +
                           "; lasts: " + s.lasts + "; " + (s.reorder.empty() ? "" : "reorder: " + s.reorder + "; ") +
                           "status: " + s.status + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }

    // The callers to serve.
    Serve serve = toserve(raw);
    EXPECT_EQ(byid(page, "serve-count"), std::to_string(serve.count()));
    EXPECT_NE(out.find("\nCallers to serve by hand: " + std::to_string(serve.count()) + "\n"), std::string::npos) << out;

    // Each caller to serve, with how long they have waited; the log's counts of entries.
    for (const Entry& e : serve.nooption) {
        std::string line = "  serve by hand: " + e.name + " paid " + e.tier + " (ID " + e.id + ", " + e.when + "), " +
                           e.file + " line " + std::to_string(e.line) + "; waited: " + waited(e.day(), today) + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line;
        EXPECT_NE(page.find("<li><span class=\"caller\">" + e.name + "</span>, <span class=\"paid\">" + e.tier +
                            "</span>, <span class=\"waited\">" + waited(e.day(), today) + "</span>: ID <span class=\"id\">" +
                            e.id + "</span>"),
                  std::string::npos)
            << e.id;
    }
    for (int n : raw.changes) {
        // The caller the node's drop file names, and the day the change was written.
        std::string who = e2e::linesof(readfile(bbs.path("node" + std::to_string(n) + "/XTRN.DAT")))[0];
        struct stat st;
        ASSERT_EQ(stat(bbs.path("node" + std::to_string(n) + "/MODUSER.DAT").c_str(), &st), 0);
        Day written = e2e::dayfrom((st.st_mtime + kTokyo * 3600) / 86400);
        std::string node = "  check and serve: node " + std::to_string(n) + ": MODUSER.DAT of ";
        size_t at = out.find(node);
        ASSERT_NE(at, std::string::npos) << out;
        std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(" gives " + who + " (user "), std::string::npos) << line;
        EXPECT_NE(line.find("; waited: " + waited(written, today)), std::string::npos) << line;
    }
    long counts[3] = {0, 0, 0};
    for (const Entry& e : raw.logs) counts[e.kind == "[VALIDATED]" ? 0 : e.kind == "[NO OPTION]" ? 1 : 2]++;
    std::string files;
    for (const std::string& f : raw.logfiles) files += (files.empty() ? "" : ", ") + f;
    std::string logline = "\nValidation log (" + files + "): " + std::to_string(counts[0]) + " validated, " +
                          std::to_string(counts[1]) + " without an option, " + std::to_string(counts[2]) + " not valid\n";
    EXPECT_NE(out.find(logline), std::string::npos) << logline;

    // The last 20 entries of the logs, newest first, with the lock-out as activity.log tells it.
    std::vector<std::string> rows, expected;
    auto cell = [](const std::string& row, const char* cls) {
        std::string key = std::string("<td class=\"") + cls + "\">";
        size_t at = row.find(key);
        if (at == std::string::npos) return std::string("?");
        at += key.size();
        return row.substr(at, row.find("</td>", at) - at);
    };
    for (size_t at = page.find("<tr class=\"entry "); at != std::string::npos; at = page.find("<tr class=\"entry ", at + 1)) {
        std::string row = page.substr(at, page.find("</tr>", at) - at);
        rows.push_back(cell(row, "when") + " | " + cell(row, "kind") + " | " + cell(row, "id") + " | " +
                       cell(row, "caller") + " | " + cell(row, "tier"));
    }
    for (size_t i = raw.logs.size(); i-- > 0 && expected.size() < 20;) {
        const Entry& e = raw.logs[i];
        std::string kind = e.kind == "[NOT VALID]" ? (lockedout(raw, e) ? "locked out: ID guess" : "wrong ID")
                           : e.kind == "[NO OPTION]" ? "paid, no option given"
                           : e.special              ? "sold, special offer"
                                                    : "sold";
        expected.push_back(e.when + " | " + kind + " | " + e.id + " | " + e.name + " | " + e.tier);
    }
    EXPECT_EQ(rows, expected);

    // What the reconciliation finds: the sale activity.log alone holds (served), the ID in
    // a used list twice, the IDs sold and unused again in a restored code list.
    std::set<std::pair<std::string, std::string>> inlogs;
    for (const Entry& e : raw.logs) inlogs.insert({e.id, e.when});
    long alone = 0;
    for (const Entry& e : raw.activity) {
        if (e.kind != "[VALIDATED]" || inlogs.count({e.id, e.when})) continue;
        alone++;
        EXPECT_NE(out.find("\n  in activity.log alone: ID " + e.id + " (" + e.name + ", " + e.tier + ", " + e.when +
                           "), activity.log line " + std::to_string(e.line) + ": served"),
                  std::string::npos)
            << e.id;
        EXPECT_NE(page.find("<li>ID <span class=\"id\">" + e.id + "</span>, " + e.name + ", " + e.tier + ", " + e.when),
                  std::string::npos)
            << e.id;
    }
    EXPECT_EQ(alone, 1);
    static const char* const lists[3] = {"10$", "25$", "XX$"};
    long unusedagain = 0;
    for (int t = 0; t < 3; t++) {
        std::map<std::string, std::vector<long>> usedat;
        for (size_t i = 0; i < raw.used[t].size(); i++) usedat[raw.used[t][i]].push_back(static_cast<long>(i + 1));
        for (const auto& [id, at] : usedat) {
            if (at.size() < 2) continue;
            std::string line = "\n  twice: ID " + id + " at " + lists[t] + "used.dat line " + std::to_string(at[0]);
            for (size_t k = 1; k < at.size(); k++) line += ", " + std::string(lists[t]) + "used.dat line " + std::to_string(at[k]);
            EXPECT_NE(out.find(line + "\n"), std::string::npos) << line;
        }
        for (size_t i = 0; i < raw.codes[t].size(); i++) {
            const std::string& id = raw.codes[t][i];
            if (!e2e::typeable(id) || !usedat.count(id)) continue;
            unusedagain++;
            EXPECT_NE(out.find("\n  sold and unused again: ID " + id + " at " + lists[t] + "code.dat line " +
                               std::to_string(i + 1) + ", " + lists[t] + "used.dat line " + std::to_string(usedat[id][0])),
                      std::string::npos)
                << id;
        }
    }
    EXPECT_EQ(unusedagain, tierstock(raw, 0, today, low).soldagain + tierstock(raw, 1, today, low).soldagain +
                               tierstock(raw, 2, today, low).soldagain);

    // Every file was read: no banner, callers to serve told; the door's clock told from
    // the log, in another zone than the check's. (The board has no main.ini, so what the
    // days' end does is rightly untold; that is not a file that failed.)
    EXPECT_EQ(page.find("id=\"banner\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"serve-count\">cannot tell"), std::string::npos);
    EXPECT_EQ(out.find("Callers to serve by hand: cannot tell"), std::string::npos);
    EXPECT_EQ(out.find("NOT COMPLETE"), std::string::npos);
    EXPECT_EQ(out.find("incomplete"), std::string::npos);
    EXPECT_NE(out.find("\nDoor's clock: UTC+09:00, from zolp_log.txt's last entry"), std::string::npos);

    // The chart: per month of the last 12 and of the year before, each tier's IDs and the
    // dollars taken, each sale at its own amount.
    const char* const tiernames[3] = {"$10", "$25", "$20"};
    for (const char* which : {"now", "before"}) {
        for (YearMonth ym : lastmonths(today, 12)) {
            if (which[0] == 'b') ym.year--;
            for (int t = 0; t < 3; t++) {
                long ids = 0;
                double gross = 0;
                for (size_t i = 0; i < raw.sales.size(); i++) {
                    Day d = raw.sales[i].day();
                    if (raw.second[i] || raw.sales[i].tierindex() != t || d.year != ym.year || d.month != ym.month) continue;
                    ids++;
                    gross += raw.sales[i].amount();
                }
                char id[32];
                std::snprintf(id, sizeof id, "c-m%02d-%s-t%d", ym.month, which, t + 1);
                std::string title = std::string(kMonths[ym.month - 1]) + " " + std::to_string(ym.year) + ", " +
                                    tiernames[t] + ": " + std::to_string(ids) + (ids == 1 ? " ID, " : " IDs, ") +
                                    dollars(gross);
                size_t at = page.find(std::string("id=\"") + id + "\"");
                size_t open = at == std::string::npos ? at : page.find("<title>", at);
                std::string got = open == std::string::npos ? "(none)" : page.substr(open + 7, page.find("</title>", open) - open - 7);
                EXPECT_EQ(got, title) << id;
            }
        }
    }

    // The exit code: the callers to serve and the ID sold twice are warnings; the page's
    // is the listing's.
    int code = serve.count() > 0 || year.twice > 0 ? 1 : 0;
    EXPECT_EQ(listing.code, code);
    EXPECT_EQ(html.code, code);
    EXPECT_LE(b.made_.calls, 200) << "a few hundred runs at most";
    if (HasFailure()) std::printf("%d calls; the listing:\n%s\n", b.made_.calls, out.c_str());
}

}  // namespace
