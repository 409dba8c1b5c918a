// A display file longer than a screen: the door pauses every 23 lines on a 24-row
// screen; a key goes on with the file, Ctrl-C at the pause drops the rest of it. The
// same for a file long enough to be read in chunks.
#include <cstdio>
#include <string>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;

std::string numberedlines(int count) {
    std::string text;
    char line[32];
    for (int i = 1; i <= count; i++) {
        std::snprintf(line, sizeof line, "Line %03d\n", i);
        text += line;
    }
    return text;
}

std::string erase12() {
    std::string s;
    for (int i = 0; i < 12; i++) s += "\b \b";
    return s;
}

const std::string pauseprompt = "\x1b[31m\x1b[1m[Hit a key] ";

struct PauseCase {
    const char* name;
    const char* key;          // pressed at the first pause
    std::string next;         // the bytes that follow the first prompt after the key
    bool wholefile;           // whether the last line is shown
    int lines;                // of the file
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class E2eDisplay : public testing::TestWithParam<PauseCase> {};

TEST_P(E2eDisplay, KeyAtThePauseOfALongIntroduction) {
    const PauseCase& c = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "Y", "--rows", "24"}));
    ASSERT_TRUE(bbs.writefile("door/intro.zol", numberedlines(c.lines)));
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));

    // The file starts on a line of its own, so line 22 fills the screen.
    ASSERT_TRUE(door.waitfor(pauseprompt));
    std::string first = door.output().substr(0, door.cursor());
    const std::string page = "Line 021\r\nLine 022\r\n" + pauseprompt;
    ASSERT_GE(first.size(), page.size());
    EXPECT_EQ(first.substr(first.size() - page.size()), page) << escaped(first);

    size_t at = door.cursor();
    door.send(c.key);
    ASSERT_TRUE(door.waitfor(c.next));
    EXPECT_EQ(door.output().substr(at, c.next.size()), c.next) << escaped(door.output().substr(at));

    // On through the remaining pauses (the file's and the one after it) to the menu.
    const std::string hit = "[Hit a key] ";
    bool atprompt = c.next.size() >= hit.size() && c.next.compare(c.next.size() - hit.size(), hit.size(), hit) == 0;
    for (int pauses = 0;; pauses++) {
        ASSERT_LT(pauses, c.lines / 23 + 2) << "more pauses than the file has pages";
        if (atprompt) door.send(" ");
        int which = door.waitforany({hit, " Enter your choice : "});
        ASSERT_GE(which, 0) << escaped(door.output().substr(door.cursor()));
        if (which == 1) break;
        atprompt = true;
    }
    EXPECT_EQ(door.output().find("Line 023") != std::string::npos, c.wholefile);
    const std::string last = "Line " + std::to_string(c.lines) + "\r\n";
    EXPECT_EQ(door.output().find(last) != std::string::npos, c.wholefile);
    // The file is over; the door itself carries on normally.
    EXPECT_NE(door.output().find("Kivado 900 Door for Synchronet"), std::string::npos);
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(
    Pause, E2eDisplay,
    testing::Values(
        // The erase, the attribute in force before the prompt, and the file goes on.
        PauseCase{"AnyKeyGoesOn", " ", erase12() + "\x1b[0m" + "Line 023\r\n", true, 200},
        // The prompt stays, the rest of the file is dropped, and the introduction's own
        // pause comes straight after.
        PauseCase{"CtrlCStopsTheFile", "\x03", pauseprompt, false, 200},
        // 7,500 lines make 74,001 bytes, more than one chunk
        PauseCase{"AnyKeyGoesOnInALongFile", " ", erase12() + "\x1b[0m" + "Line 023\r\n", true,
                  7500},
        PauseCase{"CtrlCStopsALongFile", "\x03", pauseprompt, false, 7500}),
    [](const testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

}  // namespace
