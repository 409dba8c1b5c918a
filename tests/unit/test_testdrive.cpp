// The test drive as the menu runs it (T): who is asked for the code, the code's check,
// the name recorded in testdrv.dat, testdrv.cfg into MODUSER.DAT with the new
// expiration date, the notice and the activity lines, the open failures, and the menu
// without T afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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


const char* const kNow = "Mon Jan  2 12:00:00 1995\n";  // ctime of the fake clock's start
const uint32_t kStart = 789048000;
const uint32_t kDay = 86400;

const std::string kList = "Go4It\r\n50\r\nAnn Other\r\n";  // code Go4It, subscribers from 50
const std::string kPrompt = "\f\r\nPlease enter Test Drive Code : ";
const std::string kInvalid = "\r\nYou have entered an invalid Test Drive Code.\r\n";
const std::string kSubscriber = "\r\nYou are already a subscribing user.\r\n";

// testdrv.cfg: level 55, 7 days, 20 credits, flag A, exemption removed X.
const Lines kBlock = {"55", "7", "20", "A", "", "", "", "", "", "", "", "", "", "", "X", ""};

// MODUSER.DAT of kBlock with the given expiration date.
std::string moduser(uint32_t expiredate) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x ", expiredate);
    return crlf({"20", "55", "", "A", "", "", "", hex, "", "", "", "", "", "", "", "X", ""});
}

std::string ondisk(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class TestDrive : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/MSGS");
        fs::create_directories("node");
        call();
        spit("testdrv.dat", kList);
        spit("testdrv.cfg", crlf(kBlock));
    }
    void TearDown() override { fakeremove(); }

    // A fresh caller below the subscriber level, on a terminal without ANSI.
    void call(const char* name = "Jane Caller", uint8_t level = 20) {
        freshcall(0, 24);
        cd.datadir.set("data\\");
        cd.nodepath.set("node/");
        cd.callername.set(name);
        cd.bbsname.set("Test BBS");
        cd.seclevel = level;
        menu = MenuState{};
        change = AccountChange{};
    }

    // T at the menu with the keys given: the exit code, or -1.
    int drive(const std::string& typed) {
        if (!typed.empty()) keys(typed);
        return runs([] { runchoice('T'); });
    }
};

// Nothing of a test drive happened: no name, no account change, no notice, no log.
void expectnodrive(const std::string& list) {
    EXPECT_EQ(slurp("testdrv.dat"), list);
    EXPECT_FALSE(door.testdriven);
    EXPECT_FALSE(door.adjusted);
    for (const char* f : {"node/MODUSER.DAT", "data/MSGS/0001.msg", "activity.log"}) {
        EXPECT_FALSE(fs::exists(f)) << f;
    }
}

TEST_F(TestDrive, SubscriberLevelDecidesWhoIsAsked) {
    struct Case {
        const char* name;
        uint8_t seclevel;
        const char* level;  // line 2 of testdrv.dat
        bool asked;
    };
    const Case cases[] = {
        {"at the level", 50, "50", false},
        {"above it", 60, "50", false},
        {"just below", 49, "50", true},
        {"well below", 20, "50", true},
        {"200 is -56 as a signed byte", 200, "50", true},
        {"and -56 is at or above -60", 200, "-60", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call("Jane Caller", c.seclevel);
        std::string list = "Go4It\r\n" + std::string(c.level) + "\r\n";
        spit("testdrv.dat", list);
        // Asked: an empty answer is a wrong one.
        EXPECT_EQ(drive(c.asked ? "\rx" : "x"), -1);
        EXPECT_EQ(takeout(), (c.asked ? kPrompt + "\r\r\n" + kInvalid : kSubscriber) + erased());
        EXPECT_TRUE(fake.keys.empty());
        expectnodrive(list);
    }
}

TEST_F(TestDrive, CallerWhoHadOneIsNotAsked) {
    struct Case {
        const char* name;
        std::string list;
        bool notfile;  // testdrv.not exists
        std::string screen;
    };
    const Case cases[] = {
        {"listed, with testdrv.not", kList + "Jane Caller\r\nBob\r\n", true, "\r\nYou had yours." + erased()},
        {"listed, without testdrv.not", kList + "Jane Caller\r\n", false, ""},
        {"the last line without a line end", kList + "Jane Caller", false, ""},
        {"LF line ends", "Go4It\n50\nJane Caller\n", true, "\r\nYou had yours." + erased()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        spit("testdrv.dat", c.list);
        if (c.notfile) {
            spit("testdrv.not", "You had yours.");
        } else {
            fs::remove("testdrv.not");
        }
        EXPECT_EQ(drive(c.notfile ? "x" : ""), -1);
        EXPECT_EQ(takeout(), c.screen);
        EXPECT_TRUE(fake.keys.empty());
        expectnodrive(c.list);
    }
}

// The typed answer against line 1, and where the name goes when it is right: always on
// a line of its own at the end.
TEST_F(TestDrive, CodeAndRecordedName) {
    struct Case {
        const char* name;
        std::string list;
        std::string typed;
        std::string after;  // testdrv.dat afterwards; empty: unchanged, refused
    };
    const Case cases[] = {
        {"the right code", kList, "Go4It", kList + "Jane Caller\r\n"},
        {"other letter case", kList, "go4it", ""},
        {"too short", kList, "Go4I", ""},
        {"too long", kList, "Go4Itt", ""},
        {"nothing typed", kList, "", ""},
        {"an empty code line takes Enter", "\r\n50\r\n", "", "\r\n50\r\nJane Caller\r\n"},
        {"an empty code line refuses text", "\r\n50\r\n", "x", ""},
        {"no names yet, level without a line end", "Go4It\r\n50", "Go4It", "Go4It\r\n50\r\nJane Caller\r\n"},
        {"the last name without a line end", "Go4It\r\n50\r\nAnn", "Go4It", "Go4It\r\n50\r\nAnn\r\nJane Caller\r\n"},
        {"LF line ends kept", "Go4It\n50\nAnn\n", "Go4It", "Go4It\n50\nAnn\nJane Caller\r\n"},
        {"a name in other case is another name", kList + "JANE CALLER\r\n", "Go4It",
         kList + "JANE CALLER\r\nJane Caller\r\n"},
        {"a code of nine", "Go4It6789\r\n50\r\n", "Go4It6789", "Go4It6789\r\n50\r\nJane Caller\r\n"},
        // The reading stops at a Ctrl-Z: a name after one would never be seen again.
        {"a list ending in a Ctrl-Z", kList + "\x1A", "Go4It", kList + "Jane Caller\r\n"},
        {"a list ending in several", kList + "\x1A\x1A\x1A", "Go4It", kList + "Jane Caller\r\n"},
        {"a Ctrl-Z after the last name's open line", "Go4It\r\n50\r\nAnn\x1A", "Go4It",
         "Go4It\r\n50\r\nAnn\r\nJane Caller\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        spit("testdrv.dat", c.list);
        bool right = !c.after.empty();
        // Refused: the pause after the message; right: testdrv.cfg is applied.
        EXPECT_EQ(drive(c.typed + "\r" + (right ? "" : "x")), -1);
        std::string out = takeout();
        EXPECT_EQ(out.rfind(kPrompt + c.typed + "\r\r\n", 0), 0u) << out;
        EXPECT_EQ(out.find(kInvalid) != std::string::npos, !right) << out;
        EXPECT_EQ(slurp("testdrv.dat"), right ? c.after : c.list);
        EXPECT_EQ(door.testdriven, right);
        EXPECT_EQ(door.adjusted, right);
        EXPECT_EQ(fs::exists("node/MODUSER.DAT"), right);
        fs::remove("node/MODUSER.DAT");
        fs::remove("activity.log");
        fs::remove("data/MSGS/0001.msg");
    }
}

// The whole road: the screens, MODUSER.DAT, the notice, the activity lines in order,
// and a menu without T for the rest of the call.
TEST_F(TestDrive, GrantedRoad) {
    menu.hasbenefits = true;
    menu.has10 = true;
    spit("testdrv.ent", "Welcome to the drive.");
    spit("testdrv.ext", "Enjoy it.");
    EXPECT_EQ(drive("Go4It\rx"), -1);
    EXPECT_EQ(takeout(), "\fWelcome to the drive.\r\nPlease enter Test Drive Code : Go4It\r\r\n"
                         "\r\nEnjoy it." + erased());
    EXPECT_TRUE(fake.keys.empty());
    EXPECT_EQ(slurp("testdrv.dat"), kList + "Jane Caller\r\n");
    EXPECT_EQ(cd.expiredate, kStart + 7 * kDay);
    EXPECT_EQ(slurp("node/MODUSER.DAT"), moduser(kStart + 7 * kDay));
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AH^AYKivado: ^AN^AGTest Drive issued to ^AH^ACJane Caller^AN^AG on ") + kNow +
                  ctla("^AN\r\n"));
    EXPECT_EQ(slurp("activity.log"),
              ondisk(ctla("^AN^AG^AH^ART^AH^AY Kivado: ^AN^AGTest Drive issued to ^AH^ACJane Caller^AN^AG on ") +
                     kNow + ctla("^AN\r\n") + ctla("^AN^AG~ User: Jane Caller exited Kivado on ") + kNow + "\n"));
    EXPECT_TRUE(door.testdriven);
    EXPECT_TRUE(door.adjusted);
    EXPECT_EQ(door.imsguser, 1);

    char keyset[32];
    choicekeys(keyset, true);
    EXPECT_STREQ(keyset, "BDQS");
    showmenus();
    EXPECT_EQ(takeout(), "\r\nB Benefits of Subscribing\r\nD Display Information about ZOLP 900\r\nQ Quit to Test BBS");

    // A later call of the same caller is turned away.
    call();
    spit("testdrv.not", "You had yours.");
    EXPECT_EQ(drive("x"), -1);
    EXPECT_EQ(takeout(), "\r\nYou had yours." + erased());
    EXPECT_FALSE(door.testdriven);
}

// The line goes right after the code: the used-up test drive is finished whole, its
// pause returns at once, and the door ends afterwards.
TEST_F(TestDrive, LineThatDropsAfterTheCodeFinishesTheDrive) {
    spit("testdrv.ext", "Enjoy it.");
    fake.hangup = true;
    EXPECT_EQ(drive("Go4It\r"), 0);
    EXPECT_EQ(slurp("testdrv.dat"), kList + "Jane Caller\r\n");
    EXPECT_EQ(slurp("node/MODUSER.DAT"), moduser(kStart + 7 * kDay));
    EXPECT_NE(slurp("data/MSGS/0001.msg").find("Test Drive issued to"), std::string::npos);
    std::string log = slurp("activity.log");
    EXPECT_NE(log.find("Test Drive issued to"), std::string::npos) << log;
    EXPECT_NE(log.find("~ User: Jane Caller exited Kivado on "), std::string::npos) << log;
}

TEST_F(TestDrive, NewExpirationDate) {
    struct Case {
        const char* name;
        uint32_t old;
        const char* days;
        uint32_t want;
    };
    const Case cases[] = {
        {"no date yet", 0, "7", kStart + 7 * kDay},
        {"ten days ahead", kStart + 10 * kDay, "7", kStart + 17 * kDay},
        {"right now", kStart, "7", kStart + 7 * kDay},
        {"expired yesterday", kStart - kDay, "7", kStart + 7 * kDay},
        {"fewer days", kStart + 10 * kDay, "-3", kStart + 7 * kDay},
        {"no days line", kStart + 10 * kDay, "", kStart + 10 * kDay},
        // The paid road leaves a date alone for 0 days; the test drive counts from now.
        {"0 days, no date yet", 0, "0", kStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        spit("testdrv.dat", kList);
        cd.expiredate = c.old;
        Lines block = kBlock;
        block[1] = c.days;
        spit("testdrv.cfg", crlf(block));
        EXPECT_EQ(drive("Go4It\r"), -1);
        EXPECT_EQ(cd.expiredate, c.want);
        EXPECT_EQ(slurp("node/MODUSER.DAT"), moduser(c.want));
        EXPECT_EQ(change.iextexp, static_cast<int16_t>(std::atoi(c.days)));
    }
}

// testdrv.cfg sets the block's text fields and iextexp only; lines missing at its end
// leave the fields as they were.
TEST_F(TestDrive, ShortBlockKeepsWhatItDoesNotName) {
    change.flag1r.set("Q");
    change.lcredits = 5;
    change.inewlevel = 6;
    change.iaddmin = 7;
    spit("testdrv.cfg", "55\r\n3\r\n");
    EXPECT_EQ(drive("Go4It\r"), -1);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x ", kStart + 3 * kDay);
    EXPECT_EQ(slurp("node/MODUSER.DAT"), crlf({"", "55", "", "", "", "", "", hex, "", "", "", "Q", "", "", "", "", ""}));
    EXPECT_EQ(change.iextexp, 3);
    EXPECT_EQ(change.lcredits, 5);
    EXPECT_EQ(change.inewlevel, 6);
    EXPECT_EQ(change.iaddmin, 7);
}

// A testdrv.dat without its code or level line is refused with the door's own message;
// the sysop learns which file to mend.
TEST_F(TestDrive, ListWithoutCodeOrLevelIsRefused) {
    for (const std::string list : {"", "Go4It\r\n"}) {
        SCOPED_TRACE(list);
        call();
        fs::remove("data/MSGS/0001.msg");
        spit("testdrv.dat", list);
        EXPECT_EQ(drive("x"), -1);
        EXPECT_EQ(takeout(), "\r\nThe Test Drive is not available right now.\r\n" + erased());
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(slurp("testdrv.dat"), list);
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AH^ARtestdrv.dat has no code or level line. Jane Caller was on ") + kNow +
                      ctla("^AN\r\n"));
        EXPECT_FALSE(door.testdriven);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
    }
}

TEST_F(TestDrive, NoListNoDrive) {
    fs::remove("testdrv.dat");
    EXPECT_EQ(drive(""), -1);
    EXPECT_EQ(takeout(), "");
    EXPECT_FALSE(door.testdriven);
}

// The door's end after a report; the name, once written, stays used up.
TEST_F(TestDrive, FileFailuresEndTheDoor) {
    struct Case {
        const char* name;
        void (*arrange)();
        std::string failed;  // the step and the file, as the report names them
        std::string list;    // testdrv.dat afterwards
    };
    const Case cases[] = {
        {"no testdrv.cfg", [] { fs::remove("testdrv.cfg"); }, "ntopen testdrv.cfg", kList + "Jane Caller\r\n"},
        {"the name cannot be written", [] { failwritesto("testdrv.dat"); }, "write testdrv.dat", kList},
        {"the list's Ctrl-Z cannot be cut",
         [] {
             spit("testdrv.dat", kList + "\x1A");
             sys.ftruncate = [](int, off_t) { return errno = EIO, -1; };
         },
         "truncate testdrv.dat", kList + "\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        spit("testdrv.cfg", crlf(kBlock));
        spit("testdrv.dat", kList);
        fs::remove("data/MSGS/0001.msg");
        c.arrange();
        EXPECT_EQ(drive("Go4It\rx"), 0);
        if (sys.write == failingwrite) sys.write = failwrites.next;
        EXPECT_EQ(takeout(), kPrompt + "Go4It\r\r\nCan't " + c.failed + ". Aborting.\r\r\n" + erased());
        EXPECT_EQ(slurp("testdrv.dat"), c.list);
        EXPECT_FALSE(fs::exists("node/MODUSER.DAT"));
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AH^ARCouldn't ") + c.failed + ". Jane Caller was on " + kNow + ctla("^AN\r\n"));
    }
}

TEST_F(TestDrive, ListHeldByAnotherNodeEndsTheDoor) {
    int fd = open("testdrv.dat", O_RDWR);
    ASSERT_TRUE(holdfile(fd, Hold::Writer));
    EXPECT_EQ(drive("x"), 0);
    close(fd);
    std::string out = takeout();
    EXPECT_NE(out.find("\a\r\r\nNTOPEN: ACCESS DENIED\r\r\n\a"), std::string::npos) << out;
    std::string report = "Can't ntopen testdrv.dat. Aborting.\r\r\n" + erased();
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), report.size())), report);
    EXPECT_EQ(slurp("testdrv.dat"), kList);
    EXPECT_EQ(slurp("data/MSGS/0001.msg").rfind(ctla("^AH^ARCouldn't ntopen testdrv.dat. Jane Caller was on "), 0), 0u);
}

// Another node, while this caller types the code: what it finds of testdrv.dat, and,
// when `writes` is set, the same caller's name recorded there by that node.
struct OtherNode {
    bool writes = false;
    bool ran = false;
    bool sawlock = false;
    ssize_t (*next)(int, void*, size_t) = nullptr;
};
OtherNode other;

ssize_t readwithothernode(int fd, void* buf, size_t n) {
    if (fd == STDIN_FILENO && !other.ran) {
        other.ran = true;
        other.sawlock = rangeheld("testdrv.dat", 0, 0);
        if (other.writes) spit("testdrv.dat", slurp("testdrv.dat") + "Jane Caller\r\n");
    }
    return other.next(fd, buf, n);
}

TEST_F(TestDrive, ListIsFreeWhileTheCodeIsTyped) {
    struct Case {
        const char* name;
        bool writes;
        std::string typed;
        std::string screen;  // after the typed code
        bool granted;
    };
    const Case cases[] = {
        {"nobody else", false, "Go4It\r", "", true},
        {"the name recorded meanwhile", true, "Go4It\rx", "\r\nYou had yours." + erased(), false},
    };
    spit("testdrv.not", "You had yours.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call();
        spit("testdrv.dat", kList);
        fs::remove("node/MODUSER.DAT");
        other = OtherNode{c.writes, false, false, sys.read};
        sys.read = readwithothernode;
        int code = drive(c.typed);
        sys.read = other.next;
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(other.ran);
        EXPECT_FALSE(other.sawlock);
        EXPECT_EQ(takeout(), kPrompt + "Go4It\r\r\n" + c.screen);
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_EQ(slurp("testdrv.dat"), kList + "Jane Caller\r\n");  // once
        EXPECT_EQ(door.testdriven, c.granted);
        EXPECT_EQ(fs::exists("node/MODUSER.DAT"), c.granted);
    }
}

}  // namespace
