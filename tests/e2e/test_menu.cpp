// The main loop's actions on a real door: the information screens and their log lines,
// the sysop's log display and deletion, and the exit line that Q leaves.
#include <fstream>
#include <string>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::prompt;


struct MenuRun {
    Bbs bbs;
    PtyDoor door;
    testing::AssertionResult start(const std::string& level) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--level", level, "--term", "N", "--name", "Jo Caller"});
        if (!r) return r;
        for (const char* f : {"benefits.zol", "specials.zol"}) {
            r = bbs.writefile(std::string("door/") + f, std::string(f) + " text\r\n");
            if (!r) return r;
        }
        // A profit file already there: a sysop would otherwise start in its editor.
        r = bbs.writefile("door/profit2.dat", e2e::ProfitBytes::fresh(2026, 0).bytes);
        if (!r) return r;
        r = door.start(bbs.doordir(), {"15"}, "../node1/");
        if (!r) return r;
        r = door.waitfor("[Hit a key] ");
        if (!r) return r;
        door.send("x");
        return door.waitfor(prompt);
    }
    // Press key at the menu; wait for each text in turn, answering each pause.
    testing::AssertionResult choose(const std::string& key, const std::vector<std::string>& texts) {
        door.send(key);
        for (const auto& t : texts) {
            auto r = door.waitfor(t);
            if (!r) return r << " after key " << key;
            if (t == "[Hit a key] ") door.send("x");
        }
        return door.waitfor(prompt);
    }
};

TEST(E2eMenu, InformationScreensAreShownAndLogged) {
    MenuRun run;
    ASSERT_TRUE(run.start("10"));
    EXPECT_NE(run.door.output().find("B Benefits of Subscribing\r\nD Display Information about ZOLP 900"
                                     "\r\nS Special Subscription Offers\r\n1 Enter $10 Subscription ID"
                                     "\r\n2 Enter $25 Subscription ID\r\n3 Enter $15 Subscription ID"
                                     "\r\nQ Quit to Kivado Demo BBS"),
              std::string::npos)
        << escaped(run.door.output());
    ASSERT_TRUE(run.choose("b", {"benefits.zol text", "[Hit a key] "}));
    ASSERT_TRUE(run.choose("S", {"specials.zol text", "[Hit a key] "}));
    ASSERT_TRUE(run.choose("D", {"Kivado demo", "[Hit a key] "}));
    // The sysop's keys are not in a caller's set: L, A and Z are ignored.
    run.door.send("LAZ");
    run.door.send("Q");
    ASSERT_TRUE(run.door.waitfor("Q\r\n\r\n\r\nReturning to Kivado Demo BBS..."));
    EXPECT_EQ(run.door.waitexit(), "exit 0");

    std::string log = readfile(run.bbs.path("door/activity.log"));
    const char* marks[] = {"\x01N\x01G! User: Jo Caller entered Kivado on ", "\x01N\x01G" "B User: Jo Caller viewed Benefits File on ",
                           "\x01N\x01GS User: Jo Caller viewed Specials File on ", "\x01N\x01G" "D User: Jo Caller viewed Intro File on ",
                           "\x01N\x01G~ User: Jo Caller exited Kivado on "};
    size_t at = 0;
    for (const char* m : marks) {
        at = log.find(m, at);
        ASSERT_NE(at, std::string::npos) << m << "\n" << escaped(log);
    }
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");  // the exit line is followed by an empty one
    EXPECT_NE(readfile(run.bbs.path("data/msgs/0001.msg"))
                  .find("\x01H\x01YKivado: \x01N\x01G\x01H\x01" "CJo Caller\x01N\x01G used Kivado!\x01N\r\n"),
              std::string::npos);
}

TEST(E2eMenu, SysopShowsAndDeletesTheLogs) {
    MenuRun run;
    ASSERT_TRUE(run.start("99"));
    EXPECT_NE(run.door.output().find("SysOp Level Commands"), std::string::npos);
    ASSERT_TRUE(run.choose("L", {"File not Found: ZOLP_LOG.TXT\r\r\n", "[Hit a key] "}));
    ASSERT_TRUE(run.choose("A", {"! User: Jo Caller entered Kivado on ", "[Hit a key] "}));
    ASSERT_TRUE(run.choose("ZY", {"Delete Activity Log File (Y/n) ? ", "Yes\r\r\n", "Removed activity.log!\r\n",
                                 "[Hit a key] "}));
    EXPECT_FALSE(std::ifstream(run.bbs.path("door/activity.log")).good());
    // With the log gone, Z asks and says nothing more.
    ASSERT_TRUE(run.choose("ZY", {"(Y/n) ? ", "Yes\r\r\n", "[Hit a key] "}));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
    // The exit line starts the log again.
    EXPECT_EQ(readfile(run.bbs.path("door/activity.log")).rfind("\x01N\x01G~ User: Jo Caller exited Kivado on ", 0), 0u);
}

TEST(E2eMenu, MissingConfigEndsTheDoorBeforeTheIntroduction) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N"}));
    ASSERT_TRUE(bbs.removefile("door/kivado.cfg"));
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
    ASSERT_TRUE(door.waitfor("Can't ntopen kivado.cfg. Aborting.\r\r\n[Hit a key] "));
    door.send("x");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(door.output().find("Kivado demo"), std::string::npos);
    EXPECT_FALSE(std::ifstream(bbs.path("door/activity.log")).good());
}

}  // namespace
