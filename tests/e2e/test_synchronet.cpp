// The door on a BBS laid out and started the way Synchronet on Linux does it: XTRN.DAT
// with LF line ends, absolute directories longer than 40 characters ending in "/", lower-
// case names, SBBSNODE absolute with its final "/", a time-exempt caller's seconds past
// 65535, and the BBS's hang-up: SIGHUP, SIGTERM five seconds later, then SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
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
using e2e::prompt;
using e2e::hitakey;


std::string hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%x", v);
    return s;
}

// XTRN.DAT line for line as the BBS writes it for a native program, then the seven
// lines it writes after the last one the door reads; LF line ends.
std::string xtrndat(const std::string& sbbs, uint32_t expire, long seconds) {
    const std::vector<std::string> lines = {
        "Jo Caller", "Synchronet Test BBS", "The Sysop", "The Guru",
        sbbs + "ctrl/", sbbs + "data/",          // 5, 6: absolute, ending in "/"
        "4", "1", std::to_string(seconds),      // 7 nodes, 8 this node, 9 seconds left
        "N", "24", "0", "50", "0", "12/22/27", "N", "1", "38400", "0", "0", "3f8", "38400",
        "N", "N",
        sbbs + "exec/", sbbs + "text/", sbbs + "temp/", "Jo", "Somewhere", "Unknown",  // 25-30
        "0", "2", "Kivado", "Other Door",      // 31 line status, 32 N, 33-34 names
        "Jo Caller", "Somewhere", "555-0100", "Jo", hex(expire),  // 35-38, 39 = 37+N
        "Jo Caller", "Synchronet Test BBS", "127.0.0.1", "localhost", "Telnet", "0",
        "Jo Caller",                            // 46 = 44+N
        "38400", sbbs + "exec/", sbbs + "text/", sbbs + "temp/", "TESTBBS", "1a", "-1",
    };
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// A BBS installed at a long path, all names in lower case, the door at its menu prompt
// on a pty, SBBSNODE as the BBS sets it.
struct SbbsRun {
    Bbs bbs{"home/sysop/synchronet-bbs-v3.20c/sbbs"};
    PtyDoor door;
    uint32_t expire = static_cast<uint32_t>(time(nullptr) + 10 * 86400);

    testing::AssertionResult start(long seconds = 65580) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--lower", "--name", "Jo Caller"});
        if (!r) return r;
        std::string sbbs = bbs.root() + "/";
        if (sbbs.size() + 5 <= 40) return testing::AssertionFailure() << "the install path is too short to test";
        if (!(r = bbs.writefile("node1/xtrn.dat", xtrndat(sbbs, expire, seconds)))) return r;
        if (!(r = bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n"))) return r;
        if (!(r = bbs.writefile("door/10$code.cfg", e2e::oneoption))) return r;
        time_t now = time(nullptr);
        struct tm tm = {};
        localtime_r(&now, &tm);
        if (!(r = bbs.writefile("door/profit2.dat", ProfitBytes::fresh(tm.tm_year + 1900, 1000000).bytes))) return r;
        if (!(r = door.start(bbs.doordir(), {"15"}, sbbs + "node1/"))) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return door.waitfor(prompt);
    }

    testing::AssertionResult redeemuntilpicked() {
        door.send("1");
        auto r = door.waitfor("Enter $10 Subscription ID given by ZOLP? ");
        if (!r) return r;
        door.send("1000002\r");
        if (!(r = door.waitfor("(Y/n) ? "))) return r;
        door.send("Y");
        if (!(r = door.waitfor("Number #"))) return r;
        door.send("1\r");
        return door.waitfor("your access has been adjusted!");
    }

    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
};

TEST(E2eSynchronet, StartsRedeemsAndQuitsOnTheBbssOwnDropFile) {
    SbbsRun run;
    ASSERT_TRUE(run.start());
    // The caller's name from line 1, and a time-exempt caller not put out at once.
    EXPECT_NE(run.file("door/activity.log").find("User: Jo Caller entered Kivado"), std::string::npos);
    ASSERT_TRUE(run.redeemuntilpicked());
    ASSERT_TRUE(run.door.waitfor("Thanks for supporting Synchronet Test BBS!!"));
    ASSERT_TRUE(run.door.waitfor(hitakey));
    run.door.send("x");
    ASSERT_TRUE(run.door.waitfor(prompt));
    run.door.send("Q");
    EXPECT_EQ(run.door.waitexit(), "exit 0");
    EXPECT_EQ(run.door.output().find("Time's up"), std::string::npos) << escaped(run.door.output());

    // MODUSER.DAT in the node directory, its date line ending in a blank before CR LF.
    std::string moduser = run.file("node1/MODUSER.DAT");
    EXPECT_NE(moduser.find("\r\n" + hex(run.expire + 30 * 86400) + " \r\n45\r\n"), std::string::npos)
        << escaped(moduser);
    // The notice in the file the BBS reads, by its lower-case name, and in no other.
    EXPECT_NE(run.file("data/msgs/0001.msg").find("has entered valid"), std::string::npos);
    EXPECT_EQ(run.file("data/msgs/0001.MSG"), "");
}

// The BBS hangs up in the middle of a redemption (the door waiting for profit2.dat, held
// by another node for a moment): the door finishes its files and ends on the SIGHUP,
// long before the SIGTERM five seconds later.
TEST(E2eSynchronet, HangUpSequenceDuringARedemption) {
    SbbsRun run;
    ASSERT_TRUE(run.start());
    int held = open(run.bbs.path("door/profit2.dat").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(e2e::holdwriter(held));
    ASSERT_TRUE(run.redeemuntilpicked());
    auto hup = std::chrono::steady_clock::now();
    run.door.signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(held);
    e2e::Ending ending = run.door.waitexit(5000);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - hup).count();
    if (ending == "still running") {
        run.door.signal(SIGTERM);
        ending = run.door.waitexit(5000);
        run.door.signal(SIGKILL);
    }
    EXPECT_EQ(ending, "exit 0");
    EXPECT_LT(took, 2.5);
    EXPECT_NE(run.file("node1/MODUSER.DAT").find("1234\r\n70\r\n"), std::string::npos);
    ProfitBytes after;
    after.bytes = run.file("door/profit2.dat");
    EXPECT_EQ(after.integer(ProfitBytes::count(1), 4), 1);
    EXPECT_NE(run.file("door/zolp_log.txt").find("[VALIDATED]"), std::string::npos);
    EXPECT_NE(run.file("data/msgs/0001.msg").find("has entered valid"), std::string::npos);
}

}  // namespace
