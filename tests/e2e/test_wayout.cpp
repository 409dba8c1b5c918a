// The ways the door ends under a pty: the caller hanging up ends it at once with exit
// code 0, and every other way out leaves the terminal in the modes it found.
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::hitakey;

const std::string choice = " Enter your choice : ";

// ---------------------------------------------------------------- hang-up

struct HangupCase {
    const char* name;
    bool hugeintro;                   // an introduction of 1 MB without a line end
    void (*reach)(PtyDoor& door);     // brings the door to where the caller hangs up
};

void atintropause(PtyDoor& door) { ASSERT_TRUE(door.waitfor(hitakey)); }

void atmenuprompt(PtyDoor& door) {
    ASSERT_TRUE(door.waitfor(hitakey));
    door.send(" ");
    ASSERT_TRUE(door.waitfor(choice));
}

// The caller drops while a big display file is on its way: the door sits in a write
// that the pty cannot take, since nobody reads any more.
void whileoutputblocked(PtyDoor& door) {
    ASSERT_TRUE(door.waitfor(std::string(4096, 'x')));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(door.running());
}

void PrintTo(const HangupCase& c, std::ostream* os) { *os << c.name; }

class E2eHangup : public testing::TestWithParam<HangupCase> {};

TEST_P(E2eHangup, EndsWithZeroWithinASecond) {
    const HangupCase& c = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR}));
    if (c.hugeintro) {
        ASSERT_TRUE(bbs.writefile("door/intro.zol", std::string(1 << 20, 'x')));
    }
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
    c.reach(door);
    if (HasFatalFailure()) return;
    double seconds = door.hangup();
    EXPECT_EQ(door.waitexit(0), "exit 0");
    EXPECT_GE(seconds, 0.0) << "the door outlived the hang-up by 5 s";
    EXPECT_LT(seconds, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Caller, E2eHangup,
                         testing::Values(HangupCase{"AtTheIntroPause", false, atintropause},
                                         HangupCase{"AtTheMenuPrompt", false, atmenuprompt},
                                         HangupCase{"WhileOutputIsBlocked", true, whileoutputblocked}),
                         [](const testing::TestParamInfo<HangupCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- terminal modes

struct ExitCase {
    const char* name;
    bool dropfile;                    // XTRN.DAT left in place
    bool sbbsnode;                    // SBBSNODE set
    std::vector<std::string> args;
    void (*reach)(PtyDoor& door);     // to where the door waits for the caller; or none
    void (*leave)(PtyDoor& door);     // makes the door end
    const char* ending;
};

void atusagekey(PtyDoor& door) {
    ASSERT_TRUE(door.waitfor("Order of the options is very important!!\r\n"));
}

void sendq(PtyDoor& door) { door.send("Q"); }
void sendkey(PtyDoor& door) { door.send("x"); }
void nothing(PtyDoor&) {}
void sigterm(PtyDoor& door) { door.signal(SIGTERM); }
void sighup(PtyDoor& door) { door.signal(SIGHUP); }

// The flag words as a text, so that a difference shows which word and bits it is.
std::string flagwords(const termios& t) {
    char text[128];
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o",
                  static_cast<unsigned>(t.c_iflag), static_cast<unsigned>(t.c_oflag),
                  static_cast<unsigned>(t.c_cflag), static_cast<unsigned>(t.c_lflag));
    return text;
}

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class E2eModes : public testing::TestWithParam<ExitCase> {};

TEST_P(E2eModes, RestoredOnTheWayOut) {
    const ExitCase& c = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR}));
    if (!c.dropfile) {
        ASSERT_TRUE(bbs.removefile("node1/XTRN.DAT"));
    }
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), c.args,
                           c.sbbsnode ? std::optional<std::string>("../node1/") : std::nullopt));
    const termios& before = door.before();
    // A fresh pty is cooked: otherwise there would be nothing to restore.
    ASSERT_TRUE(before.c_lflag & ECHO);
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(before.c_lflag & ISIG);
    ASSERT_TRUE(before.c_oflag & OPOST);

    if (c.reach) {
        // While the door waits for the caller its keys are raw and its output unprocessed.
        c.reach(door);
        if (HasFatalFailure()) return;
        termios running{};
        ASSERT_TRUE(door.modes(running));
        EXPECT_FALSE(running.c_lflag & ECHO);
        EXPECT_FALSE(running.c_lflag & ICANON);
        EXPECT_FALSE(running.c_lflag & ISIG);
        EXPECT_FALSE(running.c_oflag & OPOST);
        EXPECT_FALSE(running.c_iflag & ICRNL);
        EXPECT_FALSE(running.c_iflag & IXON);
    }
    c.leave(door);
    if (HasFatalFailure()) return;
    EXPECT_EQ(door.waitexit(), c.ending) << escaped(door.output());

    termios after{};
    ASSERT_TRUE(door.modes(after));
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ISIG);
    EXPECT_TRUE(after.c_oflag & OPOST);
    EXPECT_EQ(flagwords(after), flagwords(before));
}

INSTANTIATE_TEST_SUITE_P(
    WayOut, E2eModes,
    testing::Values(ExitCase{"QuitAtTheMenu", true, true, {"15"}, atmenuprompt, sendq, "exit 0"},
                    ExitCase{"UsageText", true, true, {}, atusagekey, sendkey, "exit 1"},
                    ExitCase{"NoSbbsnode", true, false, {"15"}, nullptr, nothing, "exit 0"},
                    ExitCase{"NoDropFile", false, true, {"15"}, nullptr, nothing, "exit 1"},
                    ExitCase{"Sigterm", true, true, {"15"}, atmenuprompt, sigterm, "exit 0"},
                    ExitCase{"Sighup", true, true, {"15"}, atmenuprompt, sighup, "exit 0"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
