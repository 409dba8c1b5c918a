// The ID-hacking lock-out as the menu runs it: with HACKER, an invalid ID from a caller
// below sysop level applies hacker.cfg, tells the caller and the sysop, logs two lines
// and ends the door with exit code -9 (247 to the BBS); nobody else is ever locked out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/menus.h"
#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "redeem/moduser.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

const char* const kNow = "Mon Jan  2 12:00:00 1995\n";
const uint32_t kStart = 789048000, kDay = 86400;

// hacker.cfg: level 10, the given days, no credits, flag set 1 cleared of everything.
std::string hackercfg(const std::string& days) {
    return "10\r\n" + days + "\r\n0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n\r\n\r\n\r\n\r\n\r\n";
}

class Lockout : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/msgs");
        fs::create_directories("node");
        spit("10$code.dat", "1111111\r\n");
        spit("kivado.cfg", "cfg\r\n1\r\nOne\r\n");
        spit("hacker.cfg", hackercfg("3"));
        call();
    }
    void TearDown() override { fakeremove(); }
    void call(uint8_t level = 50) {
        freshcall(0, 0);
        cd.datadir.set("data/");
        cd.nodepath.set("node/");
        cd.callername.set("Jo Caller");
        cd.sysopname.set("The Sysop");
        cd.seclevel = level;
        door.hacker = true;
        door.imsguser = 1;
        change = AccountChange{};
    }
    // An ID typed at tier 1 and confirmed; the exit code, or -1.
    int enter(const std::string& id) {
        keys(id + "\r" + (id.empty() ? "" : "Y") + "xx");
        return runs([] { runchoice('1'); });
    }
};

TEST_F(Lockout, InvalidIdLocksTheCallerOut) {
    cd.expiredate = 0;
    EXPECT_EQ(enter("2222222"), -9);  // 247 as the BBS sees it
    std::string out = takeout();
    EXPECT_NE(out.find("You entered an invalid Subscription ID!\r\n"), std::string::npos);
    const std::string told =
        "\r\nFor security purposes you account has been limited until"
        "\r\nThe Sysop can determine the problem with your invalid subscription ID."
        "\r\nIf you have any questions please leave Feedback to the SysOp.\r\n\r\n";
    EXPECT_EQ(out.substr(out.size() - told.size()), told);
    // The change of hacker.cfg, the date three days from now (none before).
    char date[16];
    std::snprintf(date, sizeof date, "%x ", kStart + 3 * kDay);
    EXPECT_EQ(slurp("node/MODUSER.DAT"), "0\r\n10\r\n\r\n\r\n\r\n\r\n\r\n" + std::string(date) +
                                             "\r\n\r\n\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(slurp("data/msgs/0001.msg"),
              ctla("^AH^AYKivado: ^AN^AGPossible ID hacking by ^AH^ACJo Caller^AN^AG on ") + kNow + ctla("^AN\r\n"));
    // After the not-valid entry: the hacking line, then the exit line.
    std::string log = slurp("activity.log");
    std::string tail = ctla("^AN^AG^AH^ARH^AH^AY Kivado: ^AN^AGPossible ID hacking by ^AH^ACJo Caller^AN^AG on ") +
                       "Mon Jan  2 12:00:00 1995\r\n" + ctla("^AN\r\r\n^AN^AG~ User: Jo Caller exited Kivado on ") +
                       "Mon Jan  2 12:00:00 1995\r\n\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_NE(log.find("[NOT VALID]"), std::string::npos);
}

TEST_F(Lockout, NobodyElseIsLockedOut) {
    struct Case {
        const char* name;
        bool hacker;
        uint8_t level;
        std::string id;
    };
    const Case cases[] = {
        {"without HACKER", false, 50, "2222222"},
        {"a sysop", true, 90, "2222222"},
        {"an empty entry", true, 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.level);
        door.hacker = c.hacker;
        EXPECT_EQ(enter(c.id), -1);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_FALSE(fs::exists("data/msgs/0001.msg"));
        EXPECT_EQ(takeout().find("Possible ID hacking"), std::string::npos);
    }
}

TEST_F(Lockout, ExpirationDate) {
    struct Case {
        const char* days;
        uint32_t old, want;
    };
    const Case cases[] = {
        {"3", 0, kStart + 3 * kDay},               // none: from now
        {"0", kStart + 10 * kDay, kStart + 10 * kDay},  // ahead: unchanged by 0 days
        {"0", 0, kStart},                          // none: now, unlike a paid option of 0 days
        {"-2", kStart + 10 * kDay, kStart + 8 * kDay},  // a negative count moves it back
        {"5", kStart - kDay, kStart + 5 * kDay},    // past: from now
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        call();
        cd.expiredate = c.old;
        spit("hacker.cfg", hackercfg(c.days));
        EXPECT_EQ(enter("2222222"), -9);
        EXPECT_EQ(cd.expiredate, c.want);
    }
}

TEST_F(Lockout, HackerExtInsteadOfTheBuiltInText) {
    spit("hacker.ext", "Caught.");
    EXPECT_EQ(enter("2222222"), -9);
    std::string out = takeout();
    EXPECT_EQ(out.substr(out.size() - 7 - erased().size()), "Caught." + erased());
    EXPECT_EQ(out.find("For security purposes"), std::string::npos);
}

TEST_F(Lockout, HackerCfgMissingOrShort) {
    // Missing: reported, the door ends with 0, the account is left alone.
    fs::remove("hacker.cfg");
    EXPECT_EQ(enter("2222222"), 0);
    EXPECT_NE(takeout().find("Can't ntopen hacker.cfg. Aborting.\r\r\n" + erased()), std::string::npos);
    EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
    // Short: the lines that are there are taken, the rest keep their values.
    call();
    spit("hacker.cfg", "15\r\n2\r\n");
    EXPECT_EQ(enter("2222222"), -9);
    EXPECT_EQ(slurp("node/MODUSER.DAT").rfind("\r\n15\r\n", 0), 0u);  // no credits line, level 15
}

}  // namespace
