// The redemption road on a real door, through the local BBS tool's layout: a caller
// redeems the second of three IDs on each tier and picks an option, and every file the
// redemption touches is read back afterwards; an ID that is not in the list leaves
// only its not-valid entry in the logs.
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::prompt;
using e2e::hitakey;

const std::string caller = "Jo Caller";
const std::string padded = "Jo Caller           ";  // cut or padded to 20 in the log entries

struct Tier {
    const char* name;
    int tier;
    const char* key;
    const char* files;  // what the tier's file names start with
    const char* text;   // the amount as the caller and the logs see it
    int percent;        // this month's share for the billing service in the fixture
    double share;       // what one sale leaves: the price less that share
    std::vector<std::string> ids;
};

// The door runs with 15 as its first argument: the alternate tier is $15.
const Tier tiers[] = {
    {"Ten", 1, "1", "10", "$10", 25, 7.5, {"1000001", "1000002", "1000003"}},
    {"TwentyFive", 2, "2", "25", "$25", 25, 18.75, {"2500001", "2500002", "2500003"}},
    {"Alternate", 3, "3", "XX", "$15", 20, 12.0, {"1500001", "1500002", "1500003"}},
};

std::string codelist(const std::vector<std::string>& ids) {
    std::string s;
    for (const std::string& id : ids) s += id + "\r\n";
    return s;
}

// Two options; the caller picks the second. Every field of the chosen block holds its
// own value, so a field read into the wrong place or written to the wrong line shows.
const std::string optionfile =
    "Tier options\r\n2\r\nShort trial\r\nFull access\r\n"
    "20\r\n5\r\n7\r\nZ\r\nY\r\nX\r\nW\r\nV\r\nU\r\n9\r\nT\r\nS\r\nR\r\nQ\r\nP\r\nO\r\n2\r\n"
    "70\r\n30\r\n1234\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\n45\r\nG\r\nH\r\nI\r\nJ\r\nK\r\nL\r\n3\r\n";
const int chosen = 2;
const int notified = 3;  // the chosen option's notice user
const int extension = 30;

// MODUSER.DAT for the chosen option: credits, level, an empty line, flag sets 1 and 2,
// exemptions, restrictions, the date (and a blank), minutes, flag sets 3 and 4, the six removals.
std::string moduser(uint32_t expire) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(expire));
    return "1234\r\n70\r\n\r\nA\r\nB\r\nE\r\nF\r\n" + std::string(hex) +
           " \r\n45\r\nC\r\nD\r\nG\r\nH\r\nI\r\nJ\r\nK\r\nL\r\n";
}

std::string mmddyy(time_t t) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    char s[16];
    std::strftime(s, sizeof s, "%m/%d/%y", &tm);
    return s;
}

std::string ctimetext(time_t t) {
    char s[32];
    ctime_r(&t, s);
    return s;
}

// Text written in text mode: every LF reaches the file as CR LF.
std::string dos(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Whether `file` holds (or, with `whole`, is) before + the ctime text of a second in
// [from, to] + after, as written in text mode.
testing::AssertionResult holdsentry(const std::string& file, const std::string& before,
                                    const std::string& after, time_t from, time_t to, bool whole = false) {
    for (time_t t = from; t <= to; ++t) {
        std::string entry = dos(before + ctimetext(t) + after);
        if (whole ? file == entry : file.find(entry) != std::string::npos) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no entry\n" << escaped(dos(before + "<ctime>" + after))
                                       << "\nin\n" << escaped(file);
}

int thisyear(time_t t) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

int thismonth(time_t t) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    return tm.tm_mon;
}

// A BBS with a code list of three IDs on every tier, the tiers' own option files, a
// profit2.dat with earlier sales this month, and a caller whose account runs out in ten
// days. The door is brought to the menu prompt.
struct RedeemRun {
    Bbs bbs;
    PtyDoor door;
    time_t started = 0;
    uint32_t oldexpire = 0;
    int month = 0;
    ProfitBytes before;

    testing::AssertionResult start(const std::string& name = caller) {
        started = time(nullptr);
        month = thismonth(started);
        oldexpire = static_cast<uint32_t>(started + 10 * 86400);
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", name, "--expire",
                             std::to_string(oldexpire)});
        if (!r) return r;
        for (const Tier& t : tiers) {
            if (!(r = bbs.writefile(std::string("door/") + t.files + "$code.dat", codelist(t.ids)))) return r;
            if (!(r = bbs.writefile(std::string("door/") + t.files + "$code.cfg", optionfile))) return r;
        }
        before = ProfitBytes::fresh(thisyear(started), 1000000);
        const int earlier[] = {3, 2, 1};  // sales this month so far, per tier
        for (const Tier& t : tiers) {
            int n = earlier[t.tier - 1];
            before.putinteger(ProfitBytes::month(t.tier, month) + 2, 4, n);
            before.putinteger(ProfitBytes::month(t.tier, month) + 6, 2, t.percent);
            before.putreal(ProfitBytes::month(t.tier, month) + 8, n * t.share);
            before.putreal(ProfitBytes::totalprofit(t.tier), 100.0 * t.tier + n * t.share);
            before.putinteger(ProfitBytes::count(t.tier), 4, 10 * t.tier + n);
            before.puttext(ProfitBytes::lastuser(t.tier), "Sy");
        }
        before.putreal(ProfitBytes::grandprofit, 600.0 + 3 * 7.5 + 2 * 18.75 + 12.0);
        before.putinteger(ProfitBytes::grandcount, 4, 60 + 6);
        if (!(r = bbs.writefile("door/profit2.dat", before.bytes))) return r;

        if (!(r = door.start(bbs.doordir(), {"15"}, "../node1/"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }

    // Key at the menu, the ID typed and confirmed: the door is then searching the list.
    testing::AssertionResult enter(const Tier& t, const std::string& id) {
        door.send(t.key);
        auto r = door.waitfor(std::string("Enter ") + t.text + " Subscription ID given by ZOLP? ");
        if (!r) return r;
        door.send(id + "\r");
        if (!(r = door.waitfor("Your Subscription ID is " + id + "?  (Y/n) ? "))) return r;
        door.send("Y");
        return testing::AssertionSuccess();
    }

    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
};

// A menu that offers none of the three ID entries.
testing::AssertionResult noidentry(const std::string& menu) {
    for (const Tier& t : tiers) {
        std::string line = std::string(t.key) + " Enter " + t.text + " Subscription ID";
        if (menu.find(line) != std::string::npos)
            return testing::AssertionFailure() << "the menu still offers \"" << line << "\":\n" << escaped(menu);
    }
    return testing::AssertionSuccess();
}

void PrintTo(const Tier& t, std::ostream* os) { *os << t.name; }

class E2eRedeem : public testing::TestWithParam<Tier> {};

TEST_P(E2eRedeem, SecondOfThreeIdsIsRedeemedAndRecordedEverywhere) {
    const Tier& t = GetParam();
    RedeemRun run;
    ASSERT_TRUE(run.start());
    const std::string& id = t.ids[1];
    ASSERT_TRUE(run.enter(t, id));
    ASSERT_TRUE(run.door.waitfor("Please choose the type of subscription to best fit your needs :"));
    ASSERT_TRUE(run.door.waitfor("  1)  Short trial\r\n  2)  Full access\r\n"));
    ASSERT_TRUE(run.door.waitfor("Number #"));
    run.door.send(std::to_string(chosen) + "\r");

    const uint32_t newexpire = run.oldexpire + extension * 86400;
    for (const std::string& text :
         {std::string("Your ID has been accepted and your access has been adjusted!"),
          "Your old expiration date was " + mmddyy(run.oldexpire) + "\r\n",
          "Your NEW expiration date is " + mmddyy(newexpire) + "\r\n",
          std::string("Thanks for supporting Kivado Demo BBS!!"), hitakey}) {
        ASSERT_TRUE(run.door.waitfor(text));
    }
    run.door.send("x");
    size_t menu = run.door.cursor();
    ASSERT_TRUE(run.door.waitfor(prompt));
    EXPECT_TRUE(noidentry(run.door.output().substr(menu)));
    // Nor does the key set take them any more: Q must end the door at once.
    run.door.send("123Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0") << escaped(run.door.output().substr(menu));
    EXPECT_EQ(run.door.output().find("given by ZOLP? ", menu), std::string::npos);
    const time_t ended = time(nullptr);
    if (thismonth(ended) != run.month) GTEST_SKIP() << "the month changed during the run";

    // The code list: the second line marked in place, the others intact; the other tiers'
    // lists untouched and without used lists.
    std::string files = t.files;
    EXPECT_EQ(run.file("door/" + files + "$code.dat"), t.ids[0] + "\r\n*USED* \r\n" + t.ids[2] + "\r\n");
    EXPECT_EQ(run.file("door/" + files + "$used.dat"), id + "\r\n");
    for (const Tier& other : tiers) {
        if (other.tier == t.tier) continue;
        EXPECT_EQ(run.file(std::string("door/") + other.files + "$code.dat"), codelist(other.ids));
        EXPECT_FALSE(std::ifstream(run.bbs.path(std::string("door/") + other.files + "$used.dat")).good());
    }

    EXPECT_EQ(run.file("node1/MODUSER.DAT"), moduser(newexpire));

    const std::string validated = "\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C[VALIDATED]\x01N\x01G ID " + id +
                                  " \x01H\x01Y" + padded + "\x01N\x01G \x01H\x01R" + t.text +
                                  "\x01N\x01G   \x01M\x01H";
    EXPECT_TRUE(holdsentry(run.file("door/zolp_log.txt"), validated, "\x01N\x01G", run.started, ended, true));
    // In the activity log: the option, the validated entry, the old date and the new one.
    std::string activity = run.file("door/activity.log");
    size_t picked = activity.find(dos("\x01N\x01G* " + caller + " picked subscription option 2.\n"));
    EXPECT_NE(picked, std::string::npos) << escaped(activity);
    EXPECT_TRUE(holdsentry(activity.substr(picked == std::string::npos ? 0 : picked),
                           "\x01N\x01G" + validated, "\x01N\x01G\x01N\x01G@ \x01N\x01G\x01N\x01GYour old expiration date was " +
                               mmddyy(run.oldexpire) + "\n\x01N\x01G@ \x01N\x01GYour \x01H\x01RNEW\x01N\x01G expiration date is \x01H\x01R" +
                               mmddyy(newexpire) + "\x01N\x01G\n",
                           run.started, ended));

    // profit2.dat: the sale in this month of the tier, the tier's totals and last sale,
    // and the grand totals; nothing else moves.
    ProfitBytes after;
    after.bytes = run.file("door/profit2.dat");
    ASSERT_EQ(after.bytes.size(), ProfitBytes::size);
    int64_t when = after.integer(ProfitBytes::lastdate(t.tier), 4);
    EXPECT_GE(when, run.started);
    EXPECT_LE(when, ended);
    ProfitBytes expected = run.before;
    size_t entry = ProfitBytes::month(t.tier, run.month);
    expected.putinteger(entry + 2, 4, run.before.integer(entry + 2, 4) + 1);
    expected.putreal(entry + 8, run.before.real(entry + 8) + t.share);
    expected.putreal(ProfitBytes::totalprofit(t.tier), run.before.real(ProfitBytes::totalprofit(t.tier)) + t.share);
    expected.putinteger(ProfitBytes::count(t.tier), 4, run.before.integer(ProfitBytes::count(t.tier), 4) + 1);
    expected.puttext(ProfitBytes::lastuser(t.tier), caller);
    expected.putinteger(ProfitBytes::lastdate(t.tier), 4, when);
    expected.putreal(ProfitBytes::grandprofit, run.before.real(ProfitBytes::grandprofit) + t.share);
    expected.putinteger(ProfitBytes::grandcount, 4, 67);
    EXPECT_TRUE(e2e::samerecord(expected, after));

    // The notice goes to the chosen option's user; user 1 only had the visit.
    const std::string notice = "\x01Y\x01HKivado: \x01N\x01" "C\x01H" + caller + " \x01N\x01Ghas entered valid \x01H\x01R" +
                               t.text + "\x01N\x01G ZOLP ID!!\x01N\r\n";
    EXPECT_NE(run.file("data/msgs/000" + std::to_string(notified) + ".msg").find(notice), std::string::npos)
        << escaped(run.file("data/msgs/000" + std::to_string(notified) + ".msg"));
    EXPECT_EQ(run.file("data/msgs/0001.msg").find("has entered valid"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tiers, E2eRedeem, testing::ValuesIn(tiers),
                         [](const testing::TestParamInfo<Tier>& info) { return info.param.name; });

// An ID that is only the start of a listed one is not valid: both logs get the entry with
// the ID padded to 7 and the caller's long name cut to 20, and nothing of the
// redemption happens.
TEST(E2eRedeemNotValid, UnlistedIdIsLoggedPaddedAndChangesNothing) {
    RedeemRun run;
    ASSERT_TRUE(run.start("Maximilian Featherstone"));
    const Tier& t = tiers[0];
    const std::string typed = t.ids[1].substr(0, 5);
    ASSERT_TRUE(run.enter(t, typed));
    ASSERT_TRUE(run.door.waitfor("You entered an invalid Subscription ID!\r\n"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    size_t menu = run.door.cursor();
    ASSERT_TRUE(run.door.waitfor(prompt));
    // The entry stays on offer.
    EXPECT_NE(run.door.output().find("1 Enter $10 Subscription ID", menu), std::string::npos)
        << escaped(run.door.output().substr(menu));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
    const time_t ended = time(nullptr);

    const std::string notvalid = "\x01R\x01H&\x01G\x01N \x01N\x01" "C[NOT VALID]\x01N\x01G ID " + typed +
                                 "   \x01H\x01YMaximilian Featherst\x01N\x01G \x01H\x01R$10\x01N\x01G   \x01M\x01H";
    EXPECT_TRUE(holdsentry(run.file("door/zolp_log.txt"), notvalid, "\x01N\x01G", run.started, ended, true));
    EXPECT_TRUE(holdsentry(run.file("door/activity.log"), "\x01N\x01G" + notvalid, "\x01N\x01G", run.started, ended));
    EXPECT_EQ(run.file("door/activity.log").find("[VALIDATED]"), std::string::npos);

    for (const Tier& each : tiers) {
        EXPECT_EQ(run.file(std::string("door/") + each.files + "$code.dat"), codelist(each.ids));
        EXPECT_FALSE(std::ifstream(run.bbs.path(std::string("door/") + each.files + "$used.dat")).good());
    }
    EXPECT_FALSE(std::ifstream(run.bbs.path("node1/MODUSER.DAT")).good());
    ProfitBytes after;
    after.bytes = run.file("door/profit2.dat");
    EXPECT_TRUE(e2e::samerecord(run.before, after));
}

}  // namespace
