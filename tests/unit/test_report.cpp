// profitreport on a profit2.dat built by hand at the record's offsets: the screens that
// each key sequence shows, the exact bytes of a month screen and of the totals on a
// terminal without ANSI, and the files it refuses (missing, wrong length).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "platform/syscalls.h"
#include "sysop/report.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const int64_t kJuly15 = 805809600;  // Sat 15 Jul 1995, 12:00 UTC

size_t monthat(int t, int m) { return static_cast<size_t>(t) * 231 + static_cast<size_t>(m) * 16; }

// Distinct figures everywhere: in tier t (0 = $10) and month m, redeemed 100(t+1)+m,
// percent 10(t+1)+m, profit 1000(t+1)+10m+0.25(t+1). The $10 entries from January to
// July are of 1995, August to December still of 1994; the other kinds' entries are 10t
// years older (the title's year is the $10 entry's). The alternate kind's July share is
// -5 %, which only a signed reading shows as such. Totals and grand figures that no sum
// gives.
Bytes record() {
    Bytes b(717, 0);
    const char* users[] = {"Ten Buyer", "Quarter Buyer", "Alt Buyer"};
    const uint32_t dates[] = {804000000, 805000000, 803000000};
    const double totals[] = {111.5, 222.25, 333.75};
    for (int t = 0; t < 3; t++) {
        for (int m = 0; m < 12; m++) {
            put(b, monthat(t, m), static_cast<uint64_t>((m <= 6 ? 1995 : 1994) - 10 * t), 2);
            put(b, monthat(t, m) + 2, static_cast<uint64_t>(100 * (t + 1) + m), 4);
            put(b, monthat(t, m) + 6, static_cast<uint64_t>(10 * (t + 1) + m), 2);
            putd(b, monthat(t, m) + 8, 1000.0 * (t + 1) + 10 * m + 0.25 * (t + 1));
        }
        size_t tier = static_cast<size_t>(t) * 231;
        putd(b, tier + 192, totals[t]);
        std::memcpy(&b[tier + 200], users[t], std::strlen(users[t]));
        put(b, tier + 227, dates[t], 4);
        put(b, 693 + 4 * static_cast<size_t>(t), static_cast<uint64_t>(7 + t), 4);
    }
    put(b, monthat(2, 6) + 6, static_cast<uint16_t>(-5), 2);
    putd(b, 705, 999.99);
    put(b, 713, 42, 4);
    return b;
}

void writefile(const Bytes& b) {
    std::ofstream("profit2.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string joined(const Lines& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); i++) s += (i ? "\r\n" : "") + lines[i];
    return s;
}

std::string withalt(std::string s, const std::string& alt) {
    for (size_t at = s.find("$15"); at != std::string::npos; at = s.find("$15", at + alt.size())) {
        s.replace(at, 3, alt);
    }
    return s;
}

// July's screen on a terminal without ANSI, the alternate kind named "$15".
const std::string kJulyScreen = joined({
    "\f",
    "Test BBS Profits from ZOLP 900 Billing Service for Jul 1995",
    "Report Date and Time   : Sat Jul 15 12:00:00 1995",
    "$10 IDs Redeemed                 :         106.",
    "Percentage of $10 taken by ZOLP  :         16%.",
    "$10 ID Profit                    :     1060.25.",
    "Last user to redeem a $10 ID     :  Ten Buyer",
    "Date of Last $10 ID Redeemed     :  Sat Jun 24 13:20:00 1995",
    "",
    "$25 IDs Redeemed                 :         206.",
    "Percentage of $25 taken by ZOLP  :         26%.",
    "$25 ID Profit                    :     2060.50.",
    "Last user to redeem a $25 ID     :  Quarter Buyer",
    "Date of Last $25 ID Redeemed     :  Thu Jul  6 03:06:40 1995",
    "",
    "$15 IDs Redeemed                 :         306.",
    "Percentage of $15 taken by ZOLP  :         -5%.",
    "$15 ID Profit                    :     3060.75.",
    "Last user to redeem a $15 ID     :  Alt Buyer",
    "Date of Last $15 ID Redeemed     :  Mon Jun 12 23:33:20 1995",
    "",
    "Jul Profit for $10 & $25 & $15   :     6181.50.",
}) + "\r\r\n(N)ext, (P)revious, (Q)uit";  // the prompt's own CR before the line end

const std::string kTotalsScreen = joined({
    "\f",
    "Total Profit for All ID Redemptions in All Months is         999.99.",
    "Total number of IDs Redeemed in All Months of all Types is       42.",
    "",
    "Total Number of $10 ID Redemptions in All Months/Years is         7.",
    "Total Profit from ALL $10 ID Redemptions is                  111.50.",
    "Total Number of $25 ID Redemptions in All Months/Years is         8.",
    "Total Profit from ALL $25 ID Redemptions is                  222.25.",
    "Total Number of $15 ID Redemptions in All Months/Years is         9.",
    "Total Profit from ALL $15 ID Redemptions is                  333.75.",
    "",
    "Last user to redeem ID Name/Date on previous screen is for all months,",
    "not each month.",
    "",
}) + erased();

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What one page (the text after a form feed) is: a month's name, after checking that
// its figures are that month's, or "totals".
std::string pagename(const std::string& page) {
    if (page.rfind("\r\nTotal Profit for All ID Redemptions", 0) == 0) return "totals";
    for (int m = 0; m < 12; m++) {
        char title[64], figure[64], sum[64];
        std::snprintf(title, sizeof title, "Billing Service for %s %d\r\n", kMonths[m], m <= 6 ? 1995 : 1994);
        std::snprintf(figure, sizeof figure, "$25 IDs Redeemed                 :         %d.", 200 + m);
        std::snprintf(sum, sizeof sum, "%s Profit for $10 & $25 & $15   :   %9.2f.", kMonths[m], 6001.5 + 30 * m);
        if (page.find(title) == std::string::npos) continue;
        EXPECT_NE(page.find(figure), std::string::npos) << page;
        EXPECT_NE(page.find(sum), std::string::npos) << page;
        return kMonths[m];
    }
    return "?";
}

std::vector<std::string> pagesof(const std::string& out) {
    std::vector<std::string> pages;
    for (size_t at = out.find('\f'); at != std::string::npos;) {
        size_t next = out.find('\f', at + 1);
        pages.push_back(pagename(out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1)));
        at = next;
    }
    return pages;
}

// Set when output went to the caller while the door had profit2.dat open (the test's
// own descriptor, ownfd, aside).
bool heldwhileshown = false;
int ownfd = -1;
ssize_t (*passwrite)(int, const void*, size_t) = nullptr;

bool profitopen() {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        if (entry.path().filename() == std::to_string(ownfd)) continue;
        std::error_code ec;
        fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.filename() == "profit2.dat") return true;
    }
    return false;
}

ssize_t watchingwrite(int fd, const void* buf, size_t n) {
    if (fd == 1 && profitopen()) heldwhileshown = true;
    return passwrite(fd, buf, n);
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fake.epoch = kJuly15;
        freshcall(0, 0);
        fs::create_directories("data/MSGS");
        cd.datadir.set("data\\");
        cd.callername.set("Sy Sop");
        cd.bbsname.set("Test BBS");
        door.altamount = 15;
        door.alttext.set("$15");
        door.choice = 'P';  // the menu key that started the report
    }
    void TearDown() override { fakeremove(); }

    // The report with these keys; its result, or -99 if it ended the door.
    int report(const std::string& typed) {
        keys(typed);
        int result = -99;
        runs([&] { result = profitreport(); });
        return result;
    }
};

TEST_F(Report, KeysPageThroughTheMonthsToTheTotals) {
    struct Case {
        const char* name;
        int64_t epoch;
        std::string typed;  // the pause's key included
        std::vector<std::string> pages;
        char choice;
    };
    const int64_t jan2 = 789048000;  // Mon 2 Jan 1995
    const Case cases[] = {
        {"Q at once", kJuly15, "Qx", {"Jul", "totals"}, '\n'},
        {"lower-case keys", kJuly15, "pqx", {"Jul", "Jun", "totals"}, '\n'},
        {"P then N", kJuly15, "PNQx", {"Jul", "Jun", "Jul", "totals"}, '\n'},
        {"back past January", kJuly15, "PPPPPPPQx", {"Jul", "Jun", "May", "Apr", "Mar", "Feb", "Jan", "Jan", "totals"}, '\n'},
        {"P on January first", jan2, "PNQx", {"Jan", "Jan", "Feb", "totals"}, '\n'},
        {"N past December", kJuly15, "NNNNNNx", {"Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "totals"}, 'N'},
        {"Enter past December", kJuly15, "\r\r\r\r\r\rx", {"Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "totals"}, '\r'},
        {"other keys ignored", kJuly15, "z1 \nQx", {"Jul", "totals"}, '\n'},
    };
    writefile(record());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.epoch = c.epoch;
        door.choice = 'P';
        EXPECT_EQ(report(c.typed), 1);
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(pagesof(takeout()), c.pages);
        EXPECT_EQ(door.choice, c.choice);
        fake.keys.clear();
    }
}

TEST_F(Report, MonthAndTotalsScreensExactly) {
    for (const char* alt : {"$15", "$7"}) {
        SCOPED_TRACE(alt);
        door.alttext.set(alt);
        writefile(record());
        EXPECT_EQ(report("Qx"), 1);
        EXPECT_EQ(takeout(), withalt(kJulyScreen, alt) + "Q\r\n" + withalt(kTotalsScreen, alt));
    }
}

TEST_F(Report, FileIsOnlyReadAndClosedBeforeTheScreens) {
    Bytes b = record();
    writefile(b);
    // Another node reading the file at the same time does not keep the report out.
    int reader = open("profit2.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(holdfile(reader, Hold::Reader));
    ownfd = reader;
    heldwhileshown = false;
    passwrite = sys.write;
    sys.write = watchingwrite;
    EXPECT_EQ(report("NPQx"), 1);
    sys.write = passwrite;
    close(reader);
    EXPECT_FALSE(heldwhileshown);
    EXPECT_EQ(pagesof(takeout()), (std::vector<std::string>{"Jul", "Aug", "Jul", "totals"}));
    std::string now = slurp("profit2.dat");
    EXPECT_EQ(Bytes(now.begin(), now.end()), b);
}

// The door writes its 32-bit clock into the signed field: a sale from 19 Jan 2038 on is
// stored negative, and the report shows it on its real date, not in 1901.
TEST_F(Report, LastDatesAfter2038) {
    struct Case {
        uint32_t stored;
        const char* shown;
    };
    const Case cases[] = {
        {0x7FFFFFFFu, "Tue Jan 19 03:14:07 2038"},
        {0x80000000u, "Tue Jan 19 03:14:08 2038"},
        {2200000000u, "Sun Sep 18 23:06:40 2039"},
        {0xFFFFFFFFu, "Sun Feb  7 06:28:15 2106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Bytes b = record();
        put(b, 231 + 227, c.stored, 4);  // the $25 block's lastdate
        writefile(b);
        EXPECT_EQ(report("Qx"), 1);
        std::string out = takeout();
        EXPECT_NE(out.find(std::string("Date of Last $25 ID Redeemed     :  ") + c.shown), std::string::npos) << out;
    }
}

TEST_F(Report, MissingFileIsReported) {
    EXPECT_EQ(report("x"), -1);
    EXPECT_EQ(takeout(), "Can't nopen profit2.dat. Aborting.\r\r\n" + erased());
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AH^ARCouldn't nopen profit2.dat. Sy Sop was on Sat Jul 15 12:00:00 1995\n^AN\r\n"));
    EXPECT_EQ(door.choice, 'P');
}

TEST_F(Report, FileOfTheWrongLengthIsReportedNotShown) {
    for (size_t length : {size_t{0}, size_t{716}, size_t{718}, size_t{1434}}) {
        SCOPED_TRACE(length);
        Bytes b = record();
        b.resize(length, 0x44);
        writefile(b);
        EXPECT_EQ(report("x"), -1);
        EXPECT_EQ(takeout(), "The profit file profit2.dat is damaged (" + std::to_string(length) +
                                 " bytes, 717 expected).\r\r\n" + erased());
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(door.choice, 'P');
        EXPECT_EQ(slurp("profit2.dat").size(), length);
    }
}

}  // namespace
