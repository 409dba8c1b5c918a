// The test drive on real doors: two callers on nodes 1 and 2 of one BBS at the code
// prompt at the same time, each name recorded once (and one name recorded once when
// both callers share it); and the whole road on one node, from the menu's T to the
// quit, with every file it leaves.
#include <ctime>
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

const std::string codeprompt = "Please enter Test Drive Code : ";
const std::string tline = "T Test Drive BBS";

// Code Go4It, subscribers from level 60 (the local BBS's callers are at 50).
const std::string drivelist = "Go4It\r\n60\r\nSomeone Earlier\r\n";
// Level 55, 7 days, 20 credits, flag A, exemption X removed.
const std::string driveblock = "55\r\n7\r\n20\r\nA\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nX\r\n\r\n";
const uint32_t days = 7;

// MODUSER.DAT of driveblock, with its date line given.
std::string moduser(const std::string& dateline) {
    return "20\r\n55\r\n\r\nA\r\n\r\n\r\n\r\n" + dateline + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nX\r\n\r\n";
}

// The date line of a MODUSER.DAT for any second in [from, to] plus the days.
testing::AssertionResult moduserof(const std::string& file, time_t from, time_t to) {
    for (time_t t = from; t <= to; ++t) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%lx ", static_cast<unsigned long>(t + days * 86400));
        if (file == moduser(hex)) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "not the test drive's MODUSER.DAT:\n" << escaped(file);
}

struct DriveBbs {
    Bbs bbs;

    // The BBS with the test drive set up; node 2's caller named `second`.
    testing::AssertionResult layout(const std::string& second) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller", "--expire", "0"});
        if (!r) return r;
        if (!(r = bbs.writefile("door/testdrv.dat", drivelist))) return r;
        if (!(r = bbs.writefile("door/testdrv.cfg", driveblock))) return r;
        if (!(r = bbs.writefile("door/testdrv.not", "You had your Test Drive."))) return r;
        return bbs.dropfilefor(2, second, 2);
    }

    // A door on node n at its menu prompt.
    testing::AssertionResult start(PtyDoor& door, int node) {
        auto r = door.start(bbs.doordir(), {"15"}, "../node" + std::to_string(node) + "/");
        if (!r) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }

    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
};

// Each caller presses T while the other one sits at the code prompt: both get it, and
// both names are recorded once, in the order the codes came in.
TEST(E2eTestDrive, TwoNodesAtTheCodePromptAtOnce) {
    DriveBbs t;
    ASSERT_TRUE(t.layout("Another Caller"));
    PtyDoor one, two;
    ASSERT_TRUE(t.start(one, 1));
    ASSERT_TRUE(t.start(two, 2));
    time_t from = time(nullptr);
    one.send("T");
    ASSERT_TRUE(one.waitfor(codeprompt));
    two.send("T");
    ASSERT_TRUE(two.waitfor(codeprompt)) << escaped(two.output());
    EXPECT_EQ(two.output().find("ACCESS DENIED"), std::string::npos) << escaped(two.output());

    one.send("Go4It\r");
    ASSERT_TRUE(one.waitfor(prompt));
    two.send("Go4It\r");
    ASSERT_TRUE(two.waitfor(prompt));
    time_t to = time(nullptr);
    EXPECT_EQ(t.file("door/testdrv.dat"), drivelist + "Jo Caller\r\nAnother Caller\r\n");
    EXPECT_TRUE(moduserof(t.file("node1/MODUSER.DAT"), from, to));
    EXPECT_TRUE(moduserof(t.file("node2/MODUSER.DAT"), from, to));
    one.send("Q");
    two.send("Q");
    EXPECT_EQ(one.waitexit(), "exit 0");
    EXPECT_EQ(two.waitexit(), "exit 0");
}

// The same name on both nodes: the first right code gets the drive, the second caller
// is told the name had one, and the name is in the list once.
TEST(E2eTestDrive, SameNameOnTwoNodesGetsOneDrive) {
    DriveBbs t;
    ASSERT_TRUE(t.layout("Jo Caller"));
    PtyDoor one, two;
    ASSERT_TRUE(t.start(one, 1));
    ASSERT_TRUE(t.start(two, 2));
    one.send("T");
    ASSERT_TRUE(one.waitfor(codeprompt));
    two.send("T");
    ASSERT_TRUE(two.waitfor(codeprompt));

    one.send("Go4It\r");
    ASSERT_TRUE(one.waitfor(prompt));
    two.send("Go4It\r");
    ASSERT_TRUE(two.waitfor("You had your Test Drive." + hitakey));
    two.send("x");
    ASSERT_TRUE(two.waitfor(prompt));
    EXPECT_EQ(t.file("door/testdrv.dat"), drivelist + "Jo Caller\r\n");
    EXPECT_FALSE(t.file("node1/MODUSER.DAT").empty());
    EXPECT_EQ(t.file("node2/MODUSER.DAT"), "");
    EXPECT_EQ(two.output().find("Test Drive issued"), std::string::npos);
    // Node 2's caller may still try: the menu offers T again.
    EXPECT_NE(two.output().rfind(tline), std::string::npos);
    one.send("Q");
    two.send("Q");
    EXPECT_EQ(one.waitexit(), "exit 0");
    EXPECT_EQ(two.waitexit(), "exit 0");
}

TEST(E2eTestDrive, WholeRoadFromTheMenuToTheQuit) {
    DriveBbs t;
    ASSERT_TRUE(t.layout("Another Caller"));
    ASSERT_TRUE(t.bbs.writefile("door/testdrv.ent", "Try the BBS for a week."));
    ASSERT_TRUE(t.bbs.writefile("door/testdrv.ext", "Your week starts now."));
    PtyDoor door;
    ASSERT_TRUE(t.start(door, 1));
    EXPECT_NE(door.output().find(tline), std::string::npos) << escaped(door.output());
    time_t from = time(nullptr);
    door.send("T");
    ASSERT_TRUE(door.waitfor("Try the BBS for a week.\r\n" + codeprompt));
    door.send("Go4It\r");
    ASSERT_TRUE(door.waitfor("Your week starts now." + hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    time_t to = time(nullptr);
    std::string menu = door.output().substr(door.output().rfind(hitakey));
    EXPECT_EQ(menu.find(tline), std::string::npos) << escaped(menu);
    EXPECT_EQ(menu.find("Enter $10 Subscription ID"), std::string::npos) << escaped(menu);

    door.send("T");  // no longer taken: the next key is
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(door.output().find(codeprompt, door.output().rfind("Your week starts now.")), std::string::npos);

    EXPECT_EQ(t.file("door/testdrv.dat"), drivelist + "Jo Caller\r\n");
    EXPECT_TRUE(moduserof(t.file("node1/MODUSER.DAT"), from, to));
    EXPECT_NE(t.file("data/msgs/0001.msg").find("Test Drive issued to \x01H\x01" "CJo Caller"), std::string::npos);
    // The activity log: the T line, the exit line of the test drive, the exit line of Q.
    std::string log = t.file("door/activity.log");
    size_t issued = log.find("\x01H\x01RT\x01H\x01Y Kivado: \x01N\x01GTest Drive issued to \x01H\x01" "CJo Caller");
    size_t exit1 = log.find("~ User: Jo Caller exited Kivado on ", issued);
    size_t exit2 = log.find("~ User: Jo Caller exited Kivado on ", exit1 + 1);
    EXPECT_NE(issued, std::string::npos) << escaped(log);
    EXPECT_NE(exit1, std::string::npos) << escaped(log);
    EXPECT_NE(exit2, std::string::npos) << escaped(log);
    EXPECT_EQ(log.find("~ User: Jo Caller exited Kivado on ", exit2 + 1), std::string::npos) << escaped(log);
}

// A testdrv.dat that ends in a Ctrl-Z (the DOS end-of-file mark, which ends its reading):
// the name goes in before it, so in the next call the same caller is refused.
TEST(E2eTestDrive, ListEndingInCtrlZKnowsTheCallerNextTime) {
    DriveBbs t;
    ASSERT_TRUE(t.layout("Another Caller"));
    ASSERT_TRUE(t.bbs.writefile("door/testdrv.dat", drivelist + "\x1A"));
    {
        PtyDoor door;
        ASSERT_TRUE(t.start(door, 1));
        door.send("T");
        ASSERT_TRUE(door.waitfor(codeprompt));
        door.send("Go4It\r");
        ASSERT_TRUE(door.waitfor(prompt));
        door.send("Q");
        EXPECT_EQ(door.waitexit(), "exit 0");
    }
    EXPECT_FALSE(t.file("node1/MODUSER.DAT").empty());
    EXPECT_EQ(t.file("door/testdrv.dat"), drivelist + "Jo Caller\r\n");
    ASSERT_TRUE(t.bbs.removefile("node1/MODUSER.DAT"));
    PtyDoor again;
    ASSERT_TRUE(t.start(again, 1));
    again.send("T");
    ASSERT_TRUE(again.waitfor("You had your Test Drive." + hitakey)) << escaped(again.output());
    again.send("x");
    ASSERT_TRUE(again.waitfor(prompt));
    again.send("Q");
    EXPECT_EQ(again.waitexit(), "exit 0");
    EXPECT_EQ(again.output().find(codeprompt), std::string::npos) << escaped(again.output());
    EXPECT_EQ(t.file("node1/MODUSER.DAT"), "");
    EXPECT_EQ(t.file("door/testdrv.dat"), drivelist + "Jo Caller\r\n");
}

}  // namespace
