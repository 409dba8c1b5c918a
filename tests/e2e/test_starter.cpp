// The starter set that `make install` puts into a new door directory (starter/), on the
// real door: the first live call offers only the introduction, since there is no code
// list, no offer and no test drive; and once the sysop has a code list, its one option
// gives 60 minutes and download credits, what the BBS never takes back, and leaves the
// expiration date, the level and the flags alone.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::hitakey;
using e2e::prompt;
using e2e::PtyDoor;
using e2e::readfile;

struct StarterRun {
    Bbs bbs;
    PtyDoor door;

    // The starter set (with `extra` files of the sysop's), and the door at its menu
    // prompt, for a caller whose expiration date is `expire` (YYYY-MM-DD, or 0: none).
    testing::AssertionResult start(const std::vector<std::pair<std::string, std::string>>& extra = {},
                                   const std::string& expire = "2030-01-01") {
        auto r = bbs.layout({"--samples", STARTER_DIR, "--term", "N", "--name", "Jo Caller", "--expire", expire});
        if (!r) return r;
        for (const auto& [name, bytes] : extra)
            if (!(r = bbs.writefile("door/" + name, bytes))) return r;
        if (!(r = door.start(bbs.doordir(), {"15"}, "../node1/"))) return r;
        if (!(r = door.waitfor("Subscriptions"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }
};

TEST(E2eStarter, FirstCallOffersTheIntroductionOnly) {
    StarterRun run;
    ASSERT_TRUE(run.start());
    const std::string& out = run.door.output();
    EXPECT_NE(out.find("Version 4.10 2/Jan/1995"), std::string::npos) << escaped(out);
    // Between the banner and the prompt: D and Q, nothing to buy, no offer, no test drive.
    size_t menu = out.rfind("ask your sysop to contact us");
    ASSERT_NE(menu, std::string::npos) << escaped(out);
    std::string shown = out.substr(menu);
    EXPECT_NE(shown.find("\r\nD Display Information about ZOLP 900\r\nQ Quit to "), std::string::npos)
        << escaped(shown);
    for (const char* absent : {"Benefits", "Special", "Test Drive", "Subscription ID"})
        EXPECT_EQ(shown.find(absent), std::string::npos) << absent << " in " << escaped(shown);
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
}

// Whether the caller had an expiration date or none, the option leaves it as it was:
// an account that never expired gets no date the BBS's daily run could find passed.
TEST(E2eStarter, OptionGivesMinutesAndCreditsAndLeavesTheDate) {
    struct Case {
        const char* expire;
        std::string line8;  // MODUSER.DAT's expiration line, hex seconds and a blank
    };
    struct tm due = {};
    due.tm_year = 2030 - 1900;
    due.tm_mday = 1;
    due.tm_isdst = -1;
    char expiry[16];
    std::snprintf(expiry, sizeof expiry, "%lx ", static_cast<unsigned long>(std::mktime(&due)));
    const Case cases[] = {{"2030-01-01", expiry}, {"0", "0 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expire);
        StarterRun run;
        ASSERT_TRUE(run.start({{"10$code.dat", "1000001\r\n"}}, c.expire));
        run.door.send("1");
        ASSERT_TRUE(run.door.waitfor("Enter $10 Subscription ID given by ZOLP? "));
        run.door.send("1000001\r");
        ASSERT_TRUE(run.door.waitfor("(Y/n) ? "));
        run.door.send("Y");
        ASSERT_TRUE(run.door.waitfor("1)  60 minutes and 1 MB of download credits, yours to keep"));
        ASSERT_TRUE(run.door.waitfor("Number #"));
        run.door.send("1\r");
        ASSERT_TRUE(run.door.waitfor("Your ID has been accepted and your access has been adjusted!"));
        ASSERT_TRUE(run.door.waitfor(hitakey));
        run.door.send("x");
        ASSERT_TRUE(run.door.waitfor(prompt));
        run.door.send("Q");
        EXPECT_EQ(run.door.waitexit(), "exit 0");
        // Credits 1048576 (1 MB), the expiration date as it was, minutes 60; every
        // level, flag, exemption and restriction line empty.
        std::string want = "1048576\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + c.line8 + "\r\n60\r\n";
        for (int line = 10; line <= 17; line++) want += "\r\n";
        std::string moduser = readfile(run.bbs.path("node1/MODUSER.DAT"));
        EXPECT_EQ(moduser, want) << escaped(moduser);
        // Nothing taken away: the sysop gets the sale's notice and no other.
        std::string msgs = readfile(run.bbs.path("data/msgs/0001.msg"));
        EXPECT_NE(msgs.find("has entered valid"), std::string::npos) << escaped(msgs);
        EXPECT_EQ(msgs.find("Kivado: ", msgs.find("has entered valid")), std::string::npos) << escaped(msgs);
    }
}

// A sysop who sells days instead, to callers who never expired: the first redemption
// tells the sysop, by short message, that the account now has a date the BBS will expire
// it on; a second caller's redemption, in another call, tells nothing more.
TEST(E2eStarter, DaysForAnAccountWithoutADateAreToldOnce) {
    Bbs bbs;
    // User 2: the sysop, user 1, gets the notices, which a call of user 1 would show and empty.
    ASSERT_TRUE(bbs.layout(
        {"--samples", STARTER_DIR, "--term", "N", "--name", "Jo Caller", "--user", "2", "--expire", "0"}));
    ASSERT_TRUE(bbs.writefile("door/kivado.cfg", e2e::oneoption));  // 30 days at level 70
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n"));
    const char* const told = "gave \x01H\x01" "CJo Caller\x01N\x01G an expiration date";
    for (const char* id : {"1000001", "1000002"}) {
        SCOPED_TRACE(id);
        PtyDoor door;
        ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
        ASSERT_TRUE(door.waitfor(hitakey));
        door.send("x");
        ASSERT_TRUE(door.waitfor(prompt));
        door.send("1");
        ASSERT_TRUE(door.waitfor("Subscription ID given by ZOLP? "));
        door.send(std::string(id) + "\r");
        ASSERT_TRUE(door.waitfor("(Y/n) ? "));
        door.send("Y");
        ASSERT_TRUE(door.waitfor("Number #"));
        door.send("1\r");
        ASSERT_TRUE(door.waitfor(hitakey));
        door.send("x");
        ASSERT_TRUE(door.waitfor(prompt));
        door.send("Q");
        EXPECT_EQ(door.waitexit(), "exit 0");
    }
    std::string msgs = readfile(bbs.path("data/msgs/0001.msg"));
    size_t first = msgs.find(told);
    ASSERT_NE(first, std::string::npos) << escaped(msgs);
    EXPECT_EQ(msgs.find(told, first + 1), std::string::npos) << escaped(msgs);
    // The notice came after the first sale's and before the second's.
    EXPECT_LT(msgs.find("has entered valid"), first) << escaped(msgs);
    EXPECT_GT(msgs.rfind("has entered valid"), first) << escaped(msgs);
    EXPECT_TRUE(std::filesystem::exists(bbs.path("door/accnote.flg")));
}

}  // namespace
