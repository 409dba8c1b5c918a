// The demo's sample files (demo/, what `make run` lays out) on the real door: each tier
// offers the options of its own file and shows its own thank-you screen, the test drive
// takes the demo's code, and with HACKER an invalid ID locks the caller out with the
// demo's screens. The demo's special offers hang on the date, so nothing here checks
// the credits or the expiration date that an offer would change.
#include <ostream>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::prompt;
using e2e::hitakey;


// The 17 lines of a MODUSER.DAT, or fewer when the file is shorter.
std::vector<std::string> moduserlines(const std::string& file) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(file.substr(at, end - at));
    return lines;
}

struct DemoRun {
    Bbs bbs;
    PtyDoor door;

    // The demo BBS, and the door at its menu prompt.
    testing::AssertionResult start(const std::vector<std::string>& args = {"15"}) {
        auto r = bbs.layout({"--samples", DEMO_DIR, "--term", "N", "--name", "Jo Caller"});
        if (!r) return r;
        if (!(r = door.start(bbs.doordir(), args, "../node1/"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }
    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
};

TEST(E2eDemo, MenuOffersEveryFeatureOfTheSamples) {
    DemoRun run;
    ASSERT_TRUE(run.start());
    EXPECT_NE(run.door.output().find("B Benefits of Subscribing\r\nD Display Information about ZOLP 900"
                                     "\r\nS Special Subscription Offers\r\nT Test Drive BBS"
                                     "\r\n1 Enter $10 Subscription ID\r\n2 Enter $25 Subscription ID"
                                     "\r\n3 Enter $15 Subscription ID\r\nQ Quit to Kivado Demo BBS"),
              std::string::npos)
        << escaped(run.door.output());
    run.door.send("S");
    ASSERT_TRUE(run.door.waitfor("Special Subscription Offers"));
    ASSERT_TRUE(run.door.waitfor("first day of every month"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("B");
    ASSERT_TRUE(run.door.waitfor("Benefits of Subscribing"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
}

struct DemoTier {
    const char* name;
    const char* key;
    const char* text;       // the tier's amount as the prompt shows it
    const char* id;         // the demo's first ID of the tier
    const char* lastoption; // the last description of the tier's option file
    const char* thanks;     // the first line of its thank-you file
    const char* level;      // MODUSER.DAT line 2 after option 1
};

const DemoTier demotiers[] = {
    {"ten", "1", "$10", "1000001", "15 days at level 60, flag S, plus 300 credits",
     "Thank you for your $10 subscription!", "60"},
    {"twentyfive", "2", "$25", "2500001", "30 days at level 80, flags S and V, 60 minutes extra",
     "Thank you for your $25 subscription!", "70"},
    {"alternate", "3", "$15", "1500001", "30 days at level 60, flag S, plus 200 credits",
     "Thank you for your subscription!", "60"},
};

void PrintTo(const DemoTier& t, std::ostream* os) { *os << t.name; }

class E2eDemoTier : public testing::TestWithParam<DemoTier> {};

TEST_P(E2eDemoTier, RedemptionUsesTheTiersOwnOptionsAndThanks) {
    const DemoTier& t = GetParam();
    DemoRun run;
    ASSERT_TRUE(run.start());
    run.door.send(t.key);
    ASSERT_TRUE(run.door.waitfor(std::string("Enter ") + t.text + " Subscription ID given by ZOLP? "));
    run.door.send(std::string(t.id) + "\r");
    ASSERT_TRUE(run.door.waitfor("(Y/n) ? "));
    run.door.send("Y");
    ASSERT_TRUE(run.door.waitfor(t.lastoption));
    ASSERT_TRUE(run.door.waitfor("Number #"));
    run.door.send("1\r");
    ASSERT_TRUE(run.door.waitfor("Your ID has been accepted and your access has been adjusted!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(t.thanks));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");

    std::vector<std::string> lines = moduserlines(run.file("node1/MODUSER.DAT"));
    ASSERT_EQ(lines.size(), 17u) << escaped(run.file("node1/MODUSER.DAT"));
    EXPECT_EQ(lines[1], t.level);
    EXPECT_EQ(lines[3], "S");  // option 1 of every tier sets flag S
}

INSTANTIATE_TEST_SUITE_P(Tiers, E2eDemoTier, testing::ValuesIn(demotiers),
                         [](const testing::TestParamInfo<DemoTier>& i) { return std::string(i.param.name); });

TEST(E2eDemo, TestDriveTakesTheDemoCode) {
    DemoRun run;
    ASSERT_TRUE(run.start());
    run.door.send("T");
    ASSERT_TRUE(run.door.waitfor("for 3 days, once."));
    ASSERT_TRUE(run.door.waitfor("Please enter Test Drive Code : "));
    run.door.send("Go4It\r");
    ASSERT_TRUE(run.door.waitfor("Your test drive is granted!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");

    std::vector<std::string> lines = moduserlines(run.file("node1/MODUSER.DAT"));
    ASSERT_EQ(lines.size(), 17u) << escaped(run.file("node1/MODUSER.DAT"));
    EXPECT_EQ(lines[1], "60");
    EXPECT_EQ(lines[3], "S");
    EXPECT_EQ(run.file("door/testdrv.dat"), "Go4It\r\n60\r\nEarlier Caller\r\nJo Caller\r\n");
}

TEST(E2eDemo, CallerWhoHadTheTestDriveGetsTheDemoNotice) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", DEMO_DIR, "--term", "N", "--name", "Earlier Caller"}));
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
    ASSERT_TRUE(door.waitfor(hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    door.send("T");
    ASSERT_TRUE(door.waitfor("You have had your test drive already."));
    ASSERT_TRUE(door.waitfor(hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(door.output().find("Please enter Test Drive Code"), std::string::npos);
}

TEST(E2eDemo, InvalidIdWithHackerLocksOutWithTheDemoScreens) {
    DemoRun run;
    ASSERT_TRUE(run.start({"15", "hacker"}));
    run.door.send("1");
    ASSERT_TRUE(run.door.waitfor("an invalid subscription ID lowers your account status"));
    ASSERT_TRUE(run.door.waitfor("Enter $10 Subscription ID given by ZOLP? "));
    run.door.send("9999999\r");
    ASSERT_TRUE(run.door.waitfor("(Y/n) ? "));
    run.door.send("Y");
    ASSERT_TRUE(run.door.waitfor("You entered an invalid Subscription ID!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor("Your account has been limited."));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    EXPECT_EQ(run.door.waitexit(), "exit 247");

    std::vector<std::string> lines = moduserlines(run.file("node1/MODUSER.DAT"));
    ASSERT_EQ(lines.size(), 17u) << escaped(run.file("node1/MODUSER.DAT"));
    EXPECT_EQ(lines[1], "10");
    EXPECT_EQ(lines[11], "S");  // flag S taken from flag set 1
}

}  // namespace
