// The starter set that `make install` puts into a new door directory (starter/), on the
// real door: the first live call offers only the introduction, since there is no code
// list, no offer and no test drive; and once the sysop has a code list, its one option
// adds 30 days and leaves the level, flags and credits alone.
#include <cstdio>
#include <ctime>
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

    // The starter set (with `extra` files of the sysop's), and the door at its menu prompt.
    testing::AssertionResult start(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        auto r = bbs.layout({"--samples", STARTER_DIR, "--term", "N", "--name", "Jo Caller", "--expire", "2030-01-01"});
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

TEST(E2eStarter, OptionAddsThirtyDaysAndNothingElse) {
    StarterRun run;
    ASSERT_TRUE(run.start({{"10$code.dat", "1000001\r\n"}}));
    run.door.send("1");
    ASSERT_TRUE(run.door.waitfor("Enter $10 Subscription ID given by ZOLP? "));
    run.door.send("1000001\r");
    ASSERT_TRUE(run.door.waitfor("(Y/n) ? "));
    run.door.send("Y");
    ASSERT_TRUE(run.door.waitfor("1)  30 days added to your subscription"));
    ASSERT_TRUE(run.door.waitfor("Number #"));
    run.door.send("1\r");
    ASSERT_TRUE(run.door.waitfor("Your ID has been accepted and your access has been adjusted!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
    // Credits 0, the expiration date 1 January 2030 + 30 days (line 8, hex seconds),
    // minutes 0; every level, flag, exemption and restriction line empty.
    struct tm due = {};
    due.tm_year = 2030 - 1900;
    due.tm_mday = 31;
    due.tm_isdst = -1;
    char expiry[16];
    std::snprintf(expiry, sizeof expiry, "%lx ", static_cast<unsigned long>(std::mktime(&due)));
    std::string want = "0\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + std::string(expiry) + "\r\n0\r\n";
    for (int line = 10; line <= 17; line++) want += "\r\n";
    std::string moduser = readfile(run.bbs.path("node1/MODUSER.DAT"));
    EXPECT_EQ(moduser, want) << escaped(moduser);
}

}  // namespace
