// owed.dat on the fake platform: its lines read and written, the append of a debt, the
// search for a caller's debts, the mark that takes one, served.txt; and the settlement
// at the start of a call, down each of its roads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "platform/syscalls.h"
#include "redeem/identry.h"
#include "redeem/moduser.h"
#include "redeem/outcome.h"
#include "redeem/owed.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

const std::string kAnn = "OWED 2500034 2 $25 7 788918400 Ann Archer\r\n";  // Sun 1 Jan 1995, 0:00 UTC

class Owed : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/MSGS");
        fs::create_directories("node");
        freshcall(0, 24);
        cd.datadir.set("data\\");
        cd.nodepath.set("node/");
        cd.callername.set("Ann Archer");
        cd.callernum = 7;
        cd.bbsname.set("Test BBS");
        door.altamount = 15;
        door.alttext.set("$15");
        change = AccountChange{};
        // One option: level 60, 30 days, 100 credits, flags AB.
        spit("kivado.cfg", "cfg\r\n1\r\nOne month\r\n" +
                               crlf({"60", "30", "100", "AB", "", "", "", "", "", "", "", "", "", "", "", "", ""}));
    }
    void TearDown() override { fakeremove(); }

    // settledebt with the keys given; the exit code, or -1.
    int settle(const std::string& typed) {
        keys(typed);
        return runs([] { settledebt(); });
    }
};

Debt debt(const std::string& id, int tier, const std::string& tiertext, uint16_t user, uint32_t when,
          const std::string& name) {
    Debt d;
    d.id.set(id.c_str());
    d.tier = tier;
    d.tiertext.set(tiertext.c_str());
    d.usernum = user;
    d.when = when;
    d.name.set(name.c_str());
    return d;
}

TEST_F(Owed, LinesThatAreADebtAndLinesThatAreNot) {
    struct Case {
        const char* line;
        bool ok;
    };
    const Case cases[] = {
        {"OWED 2500034 2 $25 7 1821110400 Ann Archer", true},
        {"PAID 1 3 $999 65535 0 A  B ", true},  // the name is the rest, blanks and all
        {"owed 2500034 2 $25 7 1821110400 Ann", false},
        {"DONE 2500034 2 $25 7 1821110400 Ann", false},
        {"OWED 12345678 2 $25 7 1821110400 Ann", false},  // 8 digits: no ID a caller types
        {"OWED 25x0034 2 $25 7 1821110400 Ann", false},
        {"OWED 2500034 4 $25 7 1821110400 Ann", false},
        {"OWED 2500034 2 25 7 1821110400 Ann", false},
        {"OWED 2500034 2 $25 65536 1821110400 Ann", false},
        {"OWED 2500034 2 $25 7 4294967296 Ann", false},
        {"OWED 2500034 2 $25 7 1821110400 ", true},  // a drop file that names nobody: read back as written
        {"OWED 2500034 2 $25 7 1821110400", false},
        {"OWED  2500034 2 $25 7 1821110400 Ann", false},  // two blanks
        {"OWED 2500034 2 $25 7 1821110400 A name longer than twenty-five", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Debt d;
        EXPECT_EQ(parsedebt(c.line, d), c.ok);
        if (!c.ok) continue;
        Text<80> back;
        debttext(d, back);
        EXPECT_STREQ(back.c_str(), c.line);  // read and written the same way
    }
    Debt d;
    ASSERT_TRUE(parsedebt("OWED 2500034 2 $25 7 1821110400 Ann Archer", d));
    EXPECT_TRUE(d.owed);
    EXPECT_STREQ(d.id.c_str(), "2500034");
    EXPECT_EQ(d.tier, 2);
    EXPECT_STREQ(d.tiertext.c_str(), "$25");
    EXPECT_EQ(d.usernum, 7);
    EXPECT_EQ(d.when, 1821110400u);
    EXPECT_STREQ(d.name.c_str(), "Ann Archer");
}

TEST_F(Owed, AppendWritesOneWholeLine) {
    struct Case {
        const char* name;
        std::string before;  // "-": no file
        std::string after;
    };
    const std::string line = "OWED 1000001 1 $10 7 789048000 Ann Archer\r\n";
    const Case cases[] = {
        {"created", "-", line},
        {"after a line", kAnn, kAnn + line},
        {"after a last line without its end", "OWED 1", "OWED 1\r\n" + line},
        {"after a DOS editor's Ctrl-Z", kAnn + "\x1a", kAnn + line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("owed.dat");
        if (c.before != "-") spit("owed.dat", c.before);
        EXPECT_TRUE(appenddebt(debt("1000001", 1, "$10", 7, 789048000, "Ann Archer")));
        EXPECT_EQ(slurp("owed.dat"), c.after);
    }
}

TEST_F(Owed, AppendThatFailsLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        int err;
    };
    for (const Case& c : {Case{"a full disk", ENOSPC}, Case{"the file-size limit", EFBIG}}) {
        SCOPED_TRACE(c.name);
        spit("owed.dat", kAnn);
        failwritesto("owed.dat", 0, c.err);
        EXPECT_FALSE(appenddebt(debt("1000001", 1, "$10", 7, 789048000, "Ann Archer")));
        sys.write = failwrites.next;
        EXPECT_EQ(failwrites.refused, 1);
        EXPECT_EQ(slurp("owed.dat"), kAnn);
    }
    fs::remove("owed.dat");
    fs::create_directory("owed.dat");  // cannot be opened at all
    EXPECT_FALSE(appenddebt(debt("1000001", 1, "$10", 7, 789048000, "Ann Archer")));
}

TEST_F(Owed, CallersDebtsAreTheIdsWhoseLastLineIsOwedToThem) {
    spit("owed.dat", crlf({
                         "OWED 1000001 1 $10 7 100 Ann Archer",
                         "OWED 1000002 1 $10 8 100 Ann Archer",   // another user number
                         "OWED 1000003 1 $10 7 100 Ann Archers",  // another name
                         "OWED 1000004 1 $10 7 100 ann archer",   // the name in other letters
                         "OWED 1000005 1 $10 7 100 Ann Archer",
                         "PAID 1000005 1 $10 7 100 Ann Archer",   // taken
                         "PAID 1500006 3 $15 7 100 Ann Archer",
                         "OWED 1500006 3 $15 7 200 Ann Archer",   // taken, not served, owed again
                         "garbage",
                         "OWED 2500007 2 $25 7 300 Ann Archer" + std::string(300, 'x'),  // a long line
                         "OWED 2500008 2 $25 7 300 Ann Archer",
                         "\x1a",  // a DOS editor's end mark: the lines after it are read all the same
                         "OWED 2500010 2 $25 7 300 Ann Archer",
                     }) + "OWED 2500009 2 $25 7 300 Ann Archer");  // cut short: no line end
    std::vector<Debt> debts;
    ASSERT_TRUE(owedto(7, "Ann Archer", debts));
    std::vector<std::string> ids;
    for (const Debt& d : debts) ids.push_back(d.id.c_str());
    EXPECT_EQ(ids, (std::vector<std::string>{"1000001", "1500006", "2500008", "2500010"}));
    ASSERT_EQ(debts.size(), 4u);
    EXPECT_EQ(debts[0].at, 0);
    EXPECT_EQ(debts[1].when, 200u);
    EXPECT_EQ(debts[1].tier, 3);

    fs::remove("owed.dat");
    EXPECT_TRUE(owedto(7, "Ann Archer", debts));  // no file: nothing owed
    EXPECT_TRUE(debts.empty());
    spit("owed.dat", kAnn);
    int fd = open("owed.dat", O_RDWR);
    ASSERT_TRUE(holdfile(fd, Hold::Writer));  // another node holds it to the end
    EXPECT_FALSE(owedto(7, "Ann Archer", debts));
    close(fd);
}

TEST_F(Owed, ServedByHandReadsServedTxt) {
    bool known = false;
    EXPECT_FALSE(servedbyhand("2500034", known));
    EXPECT_TRUE(known);  // no served.txt: none served by hand
    spit("served.txt", "# served by hand\r\n1000001 on the phone\r\n2500034\r\n");
    EXPECT_TRUE(servedbyhand("2500034", known));
    EXPECT_TRUE(known);
    EXPECT_FALSE(servedbyhand("250003", known));
    int fd = open("served.txt", O_RDWR);
    ASSERT_TRUE(holdfile(fd, Hold::Writer));
    servedbyhand("2500034", known);
    EXPECT_FALSE(known);  // held through every retry: nothing is known
    close(fd);
}

TEST_F(Owed, MarkTakesADebtOnce) {
    const std::string other = "OWED 1000001 1 $10 8 100 Bo Brown\r\n";
    spit("owed.dat", other + kAnn);
    std::vector<Debt> debts;
    ASSERT_TRUE(owedto(7, "Ann Archer", debts));
    ASSERT_EQ(debts.size(), 1u);
    EXPECT_EQ(markpaid(debts[0]), DebtMark::Marked);
    EXPECT_EQ(slurp("owed.dat"), other + "PAID" + kAnn.substr(4));
    EXPECT_EQ(markpaid(debts[0]), DebtMark::Taken);  // a second door that read it OWED
    EXPECT_EQ(slurp("owed.dat"), other + "PAID" + kAnn.substr(4));

    struct Case {
        const char* name;
        std::string now;  // owed.dat at the mark
    };
    const Case changed[] = {
        {"another line there now", other + "OWED 2500034 2 $25 7 788918400 Ann Archor\r\n"},
        {"the file cut short", other},
    };
    for (const Case& c : changed) {
        SCOPED_TRACE(c.name);
        spit("owed.dat", c.now);
        EXPECT_EQ(markpaid(debts[0]), DebtMark::Taken);
        EXPECT_EQ(slurp("owed.dat"), c.now);
    }
    spit("owed.dat", other + kAnn);
    failwritesto("owed.dat");
    EXPECT_EQ(markpaid(debts[0]), DebtMark::Failed);
    sys.write = failwrites.next;
    EXPECT_EQ(slurp("owed.dat"), other + kAnn);  // still OWED
    fs::remove("owed.dat");
    EXPECT_EQ(markpaid(debts[0]), DebtMark::Unopened);
}

// ---------------------------------------------------------------- the settlement

std::string debtscreen(const std::string& more = "") {
    return "\f\r\nOn 01/01/95 your $25 Subscription ID 2500034 was accepted.\r\n"
           "You were not served; choose your subscription now.\r\n" +
           more + "\r\nHit Q to choose at your next call, any other key to choose now: \r\n";
}

const std::string kOptions =
    "\f\r\nPlease choose the type of subscription to best fit your needs :\r\n\r\n  1)  One month\r\n\r\nNumber #1\r\r\n";

std::string validated25() {
    return ctla("^AR^AH$^AG^AN ^AH^AI^AC[VALIDATED]^AN^AG ID 2500034 ^AH^AYAnn Archer          ^AN^AG ^AH^AR$25^AN^AG "
                "  ^AM^AH") +
           "Mon Jan  2 12:00:00 1995\r\n" + ctla("^AN^AG");
}

TEST_F(Owed, DebtIsServedLikeARedemption) {
    spit("owed.dat", kAnn);
    Bytes profit(717, 0);
    spit("profit2.dat", std::string(profit.begin(), profit.end()));
    EXPECT_EQ(settle("x1\rx"), -1);
    EXPECT_EQ(takeout(), debtscreen() + kOptions +
                             "\r\nYour ID has been accepted and your access has been adjusted!\r\n"
                             "\r\nYour old expiration date was 00/00/00\r\n"
                             "Your NEW expiration date is 02/01/95\r\n"
                             "\r\nThanks for supporting Test BBS!!\r\n" +
                             erased());
    EXPECT_TRUE(door.adjusted);
    EXPECT_FALSE(cd.holdingends);
    EXPECT_EQ(slurp("owed.dat"), "PAID" + kAnn.substr(4));
    EXPECT_EQ(slurp("node/MODUSER.DAT"),
              crlf({"100", "60", "", "AB", "", "", "", "2f2f77c0 ", "", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(slurp("zolp_log.txt"), validated25());
    EXPECT_NE(slurp("activity.log").find(validated25()), std::string::npos);
    Bytes after(717);
    std::string bytes = slurp("profit2.dat");
    ASSERT_EQ(bytes.size(), 717u);
    after.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(get(after, 697, 4), 1u);  // count25
    EXPECT_EQ(get(after, 231 + 2, 4), 1u);  // $25, January
    EXPECT_EQ(getd(after, 231 + 192), 25.0);  // at 0 %: the whole price
    EXPECT_NE(slurp("data/MSGS/0001.msg").find(ctla("^AHAnn Archer ^AN^AGhas entered valid ^AH^AR$25^AN^AG ZOLP ID!!")),
              std::string::npos);
}

// A debt of the alternate tier sells at the amount it was taken for, whatever the
// command line says now.
TEST_F(Owed, AlternateDebtKeepsItsAmount) {
    spit("owed.dat", "OWED 1500001 3 $15 7 788918400 Ann Archer\r\n");
    door.altamount = 20;
    door.alttext.set("$20");
    Bytes profit(717, 0);
    spit("profit2.dat", std::string(profit.begin(), profit.end()));
    EXPECT_EQ(settle("x1\rx"), -1);
    std::string bytes = slurp("profit2.dat");
    Bytes after(bytes.begin(), bytes.end());
    ASSERT_EQ(after.size(), 717u);
    EXPECT_EQ(getd(after, 462 + 192), 15.0);
    EXPECT_NE(slurp("zolp_log.txt").find(ctla("ID 1500001 ^AH^AYAnn Archer          ^AN^AG ^AH^AR$15^AN^AG")),
              std::string::npos);
}

TEST_F(Owed, DebtNotOfferedLeavesTheFilesAlone) {
    struct Case {
        const char* name;
        std::string owed;
        void (*arrange)();
    };
    const Case cases[] = {
        {"another user number", kAnn, [] { cd.callernum = 8; }},
        {"another name", kAnn, [] { cd.callername.set("Ann Archers"); }},
        {"served by hand", kAnn, [] { spit("served.txt", "2500034\r\n"); }},
        {"BYHAND", kAnn, [] { door.byhand = true; }},
        {"already taken", "PAID" + kAnn.substr(4), [] {}},
        {"an account change made in this call", kAnn, [] { door.adjusted = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        spit("owed.dat", c.owed);
        c.arrange();
        EXPECT_EQ(settle(""), -1);
        EXPECT_EQ(takeout(), "");
        EXPECT_EQ(slurp("owed.dat"), c.owed);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_FALSE(fs::exists("zolp_log.txt"));
    }
}

TEST_F(Owed, DebtLeftForTheNextCall) {
    struct Case {
        const char* name;
        std::string typed;
        bool hangup;
        int ended;
        std::string tail;  // what the screen ends with
    };
    const Case cases[] = {
        {"Q at the debt's screen", "q", false, -1, "any other key to choose now: \r\n"},
        {"the line drops at the options", "x", true, 0, "Number #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        spit("owed.dat", kAnn);
        fake.hangup = c.hangup;
        EXPECT_EQ(settle(c.typed), c.ended);
        std::string out = takeout();
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.tail.size())), c.tail) << out;
        EXPECT_EQ(slurp("owed.dat"), kAnn);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_FALSE(fs::exists("zolp_log.txt"));
        EXPECT_FALSE(door.adjusted);
    }
}

TEST_F(Owed, OneDebtACallAndTheRestCounted) {
    struct Case {
        int debts;
        std::string more;
    };
    const Case cases[] = {
        {2, "One more ID of yours is served at your next call.\r\n"},
        {3, "2 more IDs of yours are served at your next calls, one a call.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debts);
        SetUp();
        std::string owed = kAnn;
        for (int i = 1; i < c.debts; i++) owed += "OWED 100000" + std::to_string(i) + " 1 $10 7 100 Ann Archer\r\n";
        spit("owed.dat", owed);
        EXPECT_EQ(settle("q"), -1);
        EXPECT_EQ(takeout(), debtscreen(c.more));
    }
}

// Another node of the same caller writes PAID over the line while this caller picks.
int otherdoortakes(const char* path, int flags, mode_t mode) {
    std::string p = path;
    if (p.size() >= 8 && p.compare(p.size() - 8, 8, "owed.dat") == 0 && (flags & O_ACCMODE) == O_RDWR) {
        spit("owed.dat", "PAID" + kAnn.substr(4));
    }
    return realsys.open(path, flags, mode);
}

TEST_F(Owed, DebtThatCannotBeTakenIsNotServed) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string said;
        std::string owed;  // owed.dat afterwards
    };
    const Case cases[] = {
        {"taken on another node", [] { sys.open = otherdoortakes; }, "ID 2500034 was served on another node.",
         "PAID" + kAnn.substr(4)},
        {"the mark's write fails", [] { failwritesto("owed.dat"); },
         "ID 2500034 cannot be marked in owed.dat; it waits for your next call.", kAnn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        spit("owed.dat", kAnn);
        c.arrange();
        EXPECT_EQ(settle("x1\rx"), -1);
        sys.open = realsys.open;
        sys.write = realsys.write;
        EXPECT_EQ(takeout(), debtscreen() + kOptions + "\r\n" + c.said + "\r\n" + erased());
        EXPECT_EQ(slurp("owed.dat"), c.owed);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_FALSE(fs::exists("zolp_log.txt"));
        EXPECT_FALSE(door.adjusted);
    }
}

// Taken, and then MODUSER.DAT cannot be written: [NO OPTION] again, and a new OWED line
// after the PAID one, so that the caller is served at the call after.
TEST_F(Owed, DebtTakenWhoseChangeFailsIsOwedAgain) {
    spit("owed.dat", kAnn);
    cd.nodepath.set("missing/");
    EXPECT_EQ(settle("x1\rx"), -1);
    EXPECT_EQ(slurp("owed.dat"), "PAID" + kAnn.substr(4) + "OWED 2500034 2 $25 7 789048000 Ann Archer\r\n");
    std::string log = slurp("zolp_log.txt");
    EXPECT_NE(log.find(ctla("[NO OPTION]^AN^AG ID 2500034 ")), std::string::npos) << log;
    EXPECT_EQ(log.find("[VALIDATED]"), std::string::npos);
    EXPECT_NE(takeout().find("Error opening missing/MODUSER.DAT for write"), std::string::npos);
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AY^AHKivado: ^AN^AC^AHAnn Archer^AN^AG's ^AH^AR$25^AN^AG ZOLP ID 2500034 was taken, but the "
                   "account change could not be written to missing/MODUSER.DAT: the door serves it at the caller's "
                   "next call!!^AN\r\n"));
    std::vector<Debt> debts;
    ASSERT_TRUE(owedto(7, "Ann Archer", debts));
    EXPECT_EQ(debts.size(), 1u);
}

// With BYHAND no debt is recorded: the paid road's [NO OPTION] leaves owed.dat alone,
// and the notice says to serve by hand.
TEST_F(Owed, ByHandRecordsNoDebt) {
    door.byhand = true;
    spit("10$code.dat", "2222222\r\n");
    cd.nodepath.set("missing/");
    keys("2222222\rY1\rx");
    EXPECT_EQ(runs([] {
                  door.idresult = identry(1);
                  redeemoutcome(1);
              }),
              -1);
    EXPECT_FALSE(fs::exists("owed.dat"));
    EXPECT_NE(slurp("data/MSGS/0001.msg").find("could not be written to missing/MODUSER.DAT: serve by hand!!"),
              std::string::npos);
}

}  // namespace
