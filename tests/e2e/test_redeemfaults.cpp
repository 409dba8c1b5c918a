// The redemption road under faults, on the real door with stdin and stdout on pipes: the
// line that goes after the ID is marked (the caller's stdin ends, the reader of stdout
// goes, the BBS sends SIGHUP or SIGTERM), and a disk that takes no more bytes (a
// file-size limit). A paid ID is never left without its records.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::thisyear;
using e2e::prompt;
using e2e::hitakey;

const std::string padded = "Jo Caller           ";

// A BBS with two $10 IDs and a profit2.dat, and the door at its menu prompt.
struct FaultRun {
    Bbs bbs;
    std::unique_ptr<PtyDoor> door = std::make_unique<PtyDoor>();

    testing::AssertionResult start(long fsizelimit = -1, bool withprofit = true) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"});
        if (!r) return r;
        if (!(r = bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n"))) return r;
        if (!(r = bbs.writefile("door/10$code.cfg", e2e::oneoption))) return r;
        if (withprofit && !(r = bbs.writefile("door/profit2.dat", ProfitBytes::fresh(thisyear(), 1000000).bytes)))
            return r;
        return rerun(fsizelimit);
    }

    // The door again on the same BBS, up to its menu prompt.
    testing::AssertionResult rerun(long fsizelimit = -1) {
        door = std::make_unique<PtyDoor>();
        door->pipes = true;
        door->fsizelimit = fsizelimit;
        auto r = door->start(bbs.doordir(), {"15"}, "../node1/");
        if (!r) return r;
        if (!(r = door->waitfor(hitakey))) return r;
        door->send("x");
        return door->waitfor(prompt);
    }

    // A key for the pause on screen, then Q at the menu: how the door ended.
    e2e::Ending pausethenquit() {
        if (!door->waitfor(hitakey)) return "no pause";
        door->send("x");
        if (!door->waitfor(prompt)) return "no menu";
        door->send("Q");
        return door->waitexit();
    }

    // The second ID typed and confirmed; the door marks it and shows the options.
    testing::AssertionResult toptions() {
        door->send("1");
        auto r = door->waitfor("Enter $10 Subscription ID given by ZOLP? ");
        if (!r) return r;
        door->send("1000002\r");
        if (!(r = door->waitfor("(Y/n) ? "))) return r;
        door->send("Y");
        return door->waitfor("Number #");
    }

    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
};

struct LineDrop {
    const char* name;
    void (*drop)(PtyDoor& door);
};

const LineDrop drops[] = {
    {"StdinEnds", [](PtyDoor& d) { d.closeinput(); }},
    {"ReaderGoes", [](PtyDoor& d) { d.closeoutput(); }},
    {"Sighup", [](PtyDoor& d) { d.signal(SIGHUP); }},
    {"Sigterm", [](PtyDoor& d) { d.signal(SIGTERM); }},
};
// A door that waits for a key writes nothing that could find the reader gone: at the
// prompt, the line goes in the other three ways.
const LineDrop promptdrops[] = {drops[0], drops[2], drops[3]};

void PrintTo(const LineDrop& l, std::ostream* os) { *os << l.name; }

class E2eLineDropAfterPick : public testing::TestWithParam<LineDrop> {};
class E2eLineDropAtPrompt : public testing::TestWithParam<LineDrop> {};

// The caller picked; the door then waits for profit2.dat, held by another node, and the
// line goes meanwhile. Once the other node lets go, the redemption is finished whole:
// the sale, the account change, both logs and the notice.
TEST_P(E2eLineDropAfterPick, TheRedemptionFinishesItsFiles) {
    FaultRun run;
    ASSERT_TRUE(run.start());
    int held = open(run.bbs.path("door/profit2.dat").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(e2e::holdwriter(held));
    ASSERT_TRUE(run.toptions());
    run.door->send("1\r");
    ASSERT_TRUE(run.door->waitfor("your access has been adjusted!"));
    GetParam().drop(*run.door);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the door retries the open
    close(held);
    EXPECT_EQ(run.door->waitexit(10000), "exit 0");

    EXPECT_EQ(run.file("door/10$code.dat"), "1000001\r\n*USED* \r\n");
    EXPECT_EQ(run.file("door/10$used.dat"), "1000002\r\n");
    std::string moduser = run.file("node1/MODUSER.DAT");
    EXPECT_EQ(moduser.rfind("1234\r\n70\r\n\r\nA\r\n", 0), 0u) << escaped(moduser);
    std::string tail = "\r\n45";
    for (int i = 0; i < 9; i++) tail += "\r\n";  // minutes, then eight empty lines to the end
    EXPECT_EQ(moduser.size() - moduser.rfind(tail), tail.size()) << escaped(moduser);
    EXPECT_NE(run.file("door/zolp_log.txt").find("[VALIDATED]\x01N\x01G ID 1000002 \x01H\x01Y" + padded),
              std::string::npos);
    EXPECT_NE(run.file("door/activity.log").find("[VALIDATED]"), std::string::npos);
    ProfitBytes after;
    after.bytes = run.file("door/profit2.dat");
    EXPECT_EQ(after.integer(ProfitBytes::count(1), 4), 1);
    EXPECT_EQ(after.text(ProfitBytes::lastuser(1)), "Jo Caller");
    EXPECT_NE(run.file("data/msgs/0001.msg").find("has entered valid"), std::string::npos);
}

// The line goes at the option prompt: the ID stays used, no account change is made, and
// both logs and the sysop's short message record it.
TEST_P(E2eLineDropAtPrompt, TheIdIsRecordedWithoutAnOption) {
    FaultRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toptions());
    GetParam().drop(*run.door);
    EXPECT_EQ(run.door->waitexit(10000), "exit 0");

    EXPECT_EQ(run.file("door/10$code.dat"), "1000001\r\n*USED* \r\n");
    EXPECT_EQ(run.file("door/10$used.dat"), "1000002\r\n");
    EXPECT_FALSE(std::ifstream(run.bbs.path("node1/MODUSER.DAT")).good());
    const std::string entry = "[NO OPTION]\x01N\x01G ID 1000002 \x01H\x01Y" + padded;
    EXPECT_NE(run.file("door/zolp_log.txt").find(entry), std::string::npos) << escaped(run.file("door/zolp_log.txt"));
    EXPECT_NE(run.file("door/activity.log").find(entry), std::string::npos);
    EXPECT_NE(run.file("data/msgs/0001.msg")
                  .find("Jo Caller \x01N\x01Gleft before choosing an option for \x01H\x01R$10\x01N\x01G ZOLP ID 1000002: the door serves it at the caller's next call!!"),
              std::string::npos)
        << escaped(run.file("data/msgs/0001.msg"));
    ProfitBytes after;
    after.bytes = run.file("door/profit2.dat");
    EXPECT_EQ(after.integer(ProfitBytes::count(1), 4), 0);
}

std::string dropname(const testing::TestParamInfo<LineDrop>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Ways, E2eLineDropAfterPick, testing::ValuesIn(drops), dropname);
INSTANTIATE_TEST_SUITE_P(Ways, E2eLineDropAtPrompt, testing::ValuesIn(promptdrops), dropname);

// The used list is at the file-size limit: the append fails like any write error (the
// door is not killed by SIGXFSZ), the sysop is told, and the redemption goes on.
TEST(E2eDiskFull, UsedListThatTakesNoMoreIsReportedAndTheRedemptionGoesOn) {
    FaultRun run;
    const long limit = 9 * 7282;  // whole lines of "9999999\r\n": not a byte more fits
    std::string full;
    for (long i = 0; i < limit / 9; i++) full += "9999999\r\n";
    ASSERT_TRUE(run.bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"}));
    ASSERT_TRUE(run.bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n"));
    ASSERT_TRUE(run.bbs.writefile("door/10$code.cfg", e2e::oneoption));
    ASSERT_TRUE(run.bbs.writefile("door/10$used.dat", full));
    ASSERT_TRUE(run.bbs.writefile("door/profit2.dat", ProfitBytes::fresh(thisyear(), 1000000).bytes));
    ASSERT_TRUE(run.rerun(limit));
    ASSERT_TRUE(run.toptions());
    run.door->send("1\r");
    ASSERT_TRUE(run.door->waitfor("Thanks for supporting"));
    EXPECT_EQ(run.pausethenquit(), "exit 0");

    EXPECT_EQ(run.file("door/10$code.dat"), "1000001\r\n*USED* \r\n");
    EXPECT_EQ(run.file("door/10$used.dat"), full);
    EXPECT_NE(run.file("node1/MODUSER.DAT").find("1234\r\n70\r\n"), std::string::npos);
    std::string msgs = run.file("data/msgs/0001.msg");
    EXPECT_NE(msgs.find("Couldn't write ID 1000002 to 10$used.dat. Jo Caller was on "), std::string::npos)
        << escaped(msgs);
    EXPECT_NE(msgs.find("has entered valid"), std::string::npos);
}

// profit2.dat cannot be created whole at start-up: no file of the wrong length stays, so
// the next start creates it.
TEST(E2eDiskFull, ProfitFileThatCannotBeCreatedWholeIsNotLeftBehind) {
    FaultRun run;
    ASSERT_TRUE(run.bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"}));
    run.door->pipes = true;
    run.door->fsizelimit = 700;
    ASSERT_TRUE(run.door->start(run.bbs.doordir(), {"15"}, "../node1/"));
    ASSERT_TRUE(run.door->waitfor(hitakey));  // the introduction
    run.door->send("x");
    ASSERT_TRUE(run.door->waitfor("Can't nopen profit2.dat. Aborting."));
    EXPECT_EQ(run.pausethenquit(), "exit 0");
    EXPECT_FALSE(std::ifstream(run.bbs.path("door/profit2.dat")).good());

    ASSERT_TRUE(run.rerun());
    run.door->send("Q");
    EXPECT_EQ(run.door->waitexit(), "exit 0");
    EXPECT_EQ(run.file("door/profit2.dat").size(), ProfitBytes::size);
}

}  // namespace
