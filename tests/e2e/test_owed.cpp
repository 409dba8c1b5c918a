// Callers who paid and were not served, on the real door: the line goes at the option
// prompt, owed.dat records the debt, and the same caller's next call serves it (once,
// and to nobody else); two nodes of that caller at once; SIGKILL at every step of the
// settlement; owed.dat past the file-size limit at each of its writes.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "checkrun.h"
#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;

const std::string debtprompt = "any other key to choose now: ";
const std::string optionprompt = "Number #";
const std::string notserved = "You were not served; choose your subscription now.";
const int deadline = 10000;

// Jo Caller, user 2, on node 1 (and node 2 for the race); the $10 tier with one option.
struct Board {
    Bbs bbs;

    testing::AssertionResult lay(int nodes = 1) {
        for (int n = 1; n <= nodes; n++) {
            auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--nodes", std::to_string(nodes), "--node",
                                 std::to_string(n), "--user", "2", "--name", "Jo Caller"});
            if (!r) return r;
        }
        for (auto [name, bytes] : {std::pair<std::string, std::string>{"door/10$code.dat", "1000001\r\n1000002\r\n"},
                                   {"door/10$code.cfg", e2e::oneoption},
                                   {"door/profit2.dat", ProfitBytes::fresh(e2e::thisyear(), 1000000).bytes}}) {
            auto r = bbs.writefile(name, bytes);
            if (!r) return r;
        }
        return testing::AssertionSuccess();
    }
    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
    // The BBS applies MODUSER.DAT when the door has ended: what it took, and then it is gone.
    std::string takemoduser(int node = 1) {
        std::string path = bbs.path("node" + std::to_string(node) + "/MODUSER.DAT");
        std::string m = readfile(path);
        std::filesystem::remove(path);
        return m;
    }
    long sales() const {
        ProfitBytes p;
        p.bytes = file("door/profit2.dat");
        return static_cast<long>(p.integer(ProfitBytes::count(1), 4));
    }
};

// A call on node `node` up to the menu prompt (0) or the debt's screen (1); -1 when neither.
int tostart(PtyDoor& door, const Board& b, int node = 1, long fsizelimit = -1) {
    door.fsizelimit = fsizelimit;
    if (!door.start(b.bbs.doordir(), {"15"}, "../node" + std::to_string(node) + "/")) return -1;
    for (int i = 0; i < 5; i++) {
        int at = door.waitforany({e2e::prompt, debtprompt, e2e::hitakey}, deadline);
        if (at != 2) return at;
        door.send("x");
    }
    return -1;
}

// From the menu: the $10 ID 1000002 typed and confirmed, up to the option prompt.
testing::AssertionResult tooptions(PtyDoor& door) {
    door.send("1");
    auto r = door.waitfor("given by ZOLP? ", deadline);
    if (!r) return r;
    door.send("1000002\r");
    if (!(r = door.waitfor("(Y/n) ? ", deadline))) return r;
    door.send("Y");
    return door.waitfor(optionprompt, deadline);
}

// Answers the rest of a call (pauses, the menu's Q) until the door ends; atmenu: the
// menu prompt has been read already.
e2e::Ending finish(PtyDoor& door, bool atmenu = false) {
    if (atmenu) door.send("Q");
    for (int i = 0; i < 20; i++) {
        int at = door.waitforany({e2e::hitakey, e2e::prompt}, 3000);
        if (at < 0) break;
        door.send(at == 0 ? "x" : "Q");
    }
    return door.waitexit(deadline);
}

// kivado-check on the board, as the sysop's nightly run sees it.
e2e::CheckRun check(const Board& b) { return e2e::runcheck({b.bbs.doordir()}, {.sbbsctrl = b.bbs.path("ctrl")}); }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

const std::string validated = "[VALIDATED]\x01N\x01G ID 1000002 ";
const std::string nooption = "[NO OPTION]\x01N\x01G ID 1000002 ";

// The caller who hung up at the option prompt: [NO OPTION] and an OWED line, and no sale.
testing::AssertionResult paidandlost(Board& b) {
    PtyDoor door;
    if (tostart(door, b) != 0) return testing::AssertionFailure() << "no menu:\n" << escaped(door.output());
    auto r = tooptions(door);
    if (!r) return r;
    door.hangup();
    if (b.file("door/zolp_log.txt").find(nooption) == std::string::npos) {
        return testing::AssertionFailure() << "no [NO OPTION] entry: " << escaped(b.file("door/zolp_log.txt"));
    }
    return testing::AssertionSuccess();
}

bool wholechange(const std::string& m) { return count(m, "\n") == 17 && m.rfind("1234\r\n70\r\n\r\nA\r\n", 0) == 0; }

TEST(E2eOwed, CallerWhoLostTheLineIsServedAtTheNextCallOnce) {
    Board b;
    ASSERT_TRUE(b.lay());
    ASSERT_TRUE(paidandlost(b));
    std::string owed = b.file("door/owed.dat");
    ASSERT_EQ(owed.rfind("OWED 1000002 1 $10 2 ", 0), 0u) << escaped(owed);
    EXPECT_EQ(owed.substr(owed.size() - 11), "Jo Caller\r\n");
    EXPECT_EQ(b.takemoduser(), "");
    // The checker: a caller owed, whom the door serves; none for the sysop to serve.
    e2e::CheckRun owing = check(b);
    EXPECT_EQ(owing.code, 1) << owing.out;
    EXPECT_NE(owing.out.find("\nCallers to serve by hand: 0\n"), std::string::npos) << owing.out;
    EXPECT_NE(owing.out.find("\nCallers owed, whom the door serves at their next call: 1\n  owed: served at the "
                             "caller's next call: Jo Caller paid $10 (ID 1000002, "),
              std::string::npos)
        << owing.out;

    // The same number with another name, the same name with another number: not theirs.
    for (auto [name, user] : {std::pair<std::string, int>{"Jo Callers", 2}, {"Jo Caller", 3}}) {
        SCOPED_TRACE(name + " " + std::to_string(user));
        ASSERT_TRUE(b.bbs.dropfilefor(1, name, user));
        PtyDoor other;
        EXPECT_EQ(tostart(other, b), 0) << escaped(other.output());
        EXPECT_EQ(finish(other, true), "exit 0");
        EXPECT_EQ(b.file("door/owed.dat"), owed);
    }
    ASSERT_TRUE(b.bbs.dropfilefor(1, "Jo Caller", 2));

    PtyDoor again;
    ASSERT_EQ(tostart(again, b), 1) << escaped(again.output());
    EXPECT_NE(again.output().find(notserved), std::string::npos);
    again.send("x");
    ASSERT_TRUE(again.waitfor(optionprompt, deadline));
    again.send("1\r");
    EXPECT_EQ(finish(again), "exit 0") << escaped(again.output());
    EXPECT_TRUE(wholechange(b.takemoduser())) << escaped(again.output());
    EXPECT_EQ(b.file("door/owed.dat"), "PAID" + owed.substr(4));
    EXPECT_EQ(count(b.file("door/zolp_log.txt"), validated), 1u);
    EXPECT_EQ(count(b.file("door/activity.log"), validated), 1u);
    EXPECT_EQ(b.sales(), 1);
    // The menu offers no ID entry after the account change of this call.
    EXPECT_EQ(again.output().find("Enter $10 Subscription ID"), std::string::npos);

    // The checker: settled by the door, nobody waits, no served.txt line needed.
    e2e::CheckRun settled = check(b);
    EXPECT_NE(settled.out.find("\nCallers to serve by hand: 0\n  none\n"), std::string::npos) << settled.out;
    EXPECT_NE(settled.out.find("\nCallers owed, whom the door serves at their next call: 0\n"), std::string::npos)
        << settled.out;
    EXPECT_NE(settled.out.find("\nSettled by the door at a later call (no served.txt line needed): 1\n  ID 1000002, "
                               "Jo Caller, $10: no option "),
              std::string::npos)
        << settled.out;
    EXPECT_EQ(settled.out.find("WARNING"), std::string::npos) << settled.out;
    EXPECT_EQ(settled.code, 0) << settled.out;

    PtyDoor third;
    EXPECT_EQ(tostart(third, b), 0) << escaped(third.output());
    EXPECT_EQ(finish(third, true), "exit 0");
    EXPECT_EQ(b.takemoduser(), "");
    EXPECT_EQ(b.sales(), 1);
}

TEST(E2eOwed, DebtInServedTxtIsNotOffered) {
    Board b;
    ASSERT_TRUE(b.lay());
    ASSERT_TRUE(paidandlost(b));
    ASSERT_TRUE(b.bbs.writefile("door/served.txt", "1000002 served on the phone\r\n"));
    std::string owed = b.file("door/owed.dat");
    PtyDoor door;
    EXPECT_EQ(tostart(door, b), 0) << escaped(door.output());
    EXPECT_EQ(finish(door, true), "exit 0");
    EXPECT_EQ(b.file("door/owed.dat"), owed);
    EXPECT_EQ(b.takemoduser(), "");
}

TEST(E2eOwed, ByHandRecordsNothing) {
    Board b;
    ASSERT_TRUE(b.lay());
    PtyDoor door;
    ASSERT_TRUE(door.start(b.bbs.doordir(), {"15", "ByHand"}, "../node1/"));
    ASSERT_TRUE(door.waitfor(e2e::hitakey, deadline));
    door.send("x");
    ASSERT_TRUE(door.waitfor(e2e::prompt, deadline));
    ASSERT_TRUE(tooptions(door));
    door.hangup();
    EXPECT_NE(b.file("door/zolp_log.txt").find(nooption), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(b.bbs.path("door/owed.dat")));
    EXPECT_NE(b.file("data/msgs/0001.msg").find("ZOLP ID 1000002: serve by hand!!"), std::string::npos)
        << escaped(b.file("data/msgs/0001.msg"));
}

// Two nodes of the caller at the option prompt of the same debt, the key sent to both
// at once: exactly one serves it, the other says where it went.
TEST(E2eOwed, TwoNodesOfTheCallerServeTheDebtOnce) {
    Board b;
    ASSERT_TRUE(b.lay(2));
    ASSERT_TRUE(paidandlost(b));
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        if (round > 0) {  // owed again, for another race
            std::string owed = b.file("door/owed.dat");
            ASSERT_TRUE(b.bbs.writefile("door/owed.dat", owed + "OWED" + owed.substr(4, owed.find("\r\n") - 4) + "\r\n"));
        }
        PtyDoor one, two;
        ASSERT_EQ(tostart(one, b, 1), 1) << escaped(one.output());
        ASSERT_EQ(tostart(two, b, 2), 1) << escaped(two.output());
        for (PtyDoor* d : {&one, &two}) d->send("x");
        for (PtyDoor* d : {&one, &two}) ASSERT_TRUE(d->waitfor(optionprompt, deadline));
        for (PtyDoor* d : {&one, &two}) d->send("1\r");
        EXPECT_EQ(finish(one), "exit 0");
        EXPECT_EQ(finish(two), "exit 0");
        int served = wholechange(b.takemoduser(1)) + wholechange(b.takemoduser(2));
        EXPECT_EQ(served, 1);
        int told = count(one.output(), "ID 1000002 was served on another node.") +
                   count(two.output(), "ID 1000002 was served on another node.");
        EXPECT_EQ(told, 1) << escaped(one.output()) << "\n" << escaped(two.output());
        EXPECT_EQ(count(b.file("door/zolp_log.txt"), validated), static_cast<size_t>(round + 1));
        EXPECT_EQ(b.sales(), round + 1);
    }
}

// SIGKILL 0 to 1 ms after the option key of the settlement: before the mark, between
// the mark and MODUSER.DAT, between MODUSER.DAT and the entries, after them. Each state
// left is one owed.dat's reading explains, and no next call serves the debt a second
// time.
TEST(E2eOwed, KilledSettlementIsNeverServedTwice) {
    Board b;
    ASSERT_TRUE(b.lay());
    ASSERT_TRUE(paidandlost(b));
    const std::string first = b.file("door/owed.dat");
    const std::string firstlog = b.file("door/zolp_log.txt"), firstactivity = b.file("door/activity.log");
    std::mt19937 rng(std::random_device{}());
    int states[4] = {};  // owed still; taken, no change; taken, changed, no entry; settled
    for (int k = 0; k < 80; k++) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(b.bbs.writefile("door/owed.dat", first));
        ASSERT_TRUE(b.bbs.writefile("door/zolp_log.txt", firstlog));
        ASSERT_TRUE(b.bbs.writefile("door/activity.log", firstactivity));
        PtyDoor door;
        ASSERT_EQ(tostart(door, b), 1) << escaped(door.output());
        door.send("x");
        ASSERT_TRUE(door.waitfor(optionprompt, deadline));
        int us = std::uniform_int_distribution<int>(0, 1000)(rng);
        door.send("1\r");
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        door.signal(SIGKILL);
        door.waitexit(deadline);
        std::string owed = b.file("door/owed.dat");
        std::string moduser = b.takemoduser();
        bool paid = owed == "PAID" + first.substr(4);
        bool entry = b.file("door/zolp_log.txt").find(validated) != std::string::npos ||
                     b.file("door/activity.log").find(validated) != std::string::npos;
        ASSERT_TRUE(owed == first || paid) << "owed.dat: " << escaped(owed);
        EXPECT_TRUE(moduser.empty() || wholechange(moduser)) << escaped(moduser);
        if (!paid) {
            EXPECT_EQ(moduser, "") << "served before the mark";
            EXPECT_FALSE(entry);
            states[0]++;
        } else if (moduser.empty()) {
            EXPECT_FALSE(entry) << "[VALIDATED] without the account change";
            states[1]++;
        } else {
            states[entry ? 3 : 2]++;
        }
        // Every state is one the checker names: owed while the debt is not taken, check
        // and serve once it is taken without its entry, and nothing once it is settled.
        e2e::CheckRun after = check(b);
        const char* told = !paid  ? "\n  owed: served at the caller's next call: Jo Caller paid $10 (ID 1000002, "
                           : entry ? "\nSettled by the door at a later call (no served.txt line needed): 1\n"
                                   : "\n  check and serve (a door took the debt and stopped before it recorded the "
                                     "settlement; the account change may be in place): Jo Caller paid $10 (ID 1000002, ";
        EXPECT_NE(after.out.find(told), std::string::npos) << after.out;
        EXPECT_EQ(after.code, paid && entry ? 0 : 1) << after.out;
        if (paid) {  // the next call: the debt taken is never offered again
            PtyDoor next;
            EXPECT_EQ(tostart(next, b), 0) << escaped(next.output());
            next.signal(SIGKILL);
            next.waitexit(deadline);
        }
    }
    std::printf("  owed still %d, taken without change %d, changed without entry %d, settled %d\n", states[0],
                states[1], states[2], states[3]);
}

// owed.dat past the file-size limit: the append of the debt fails and leaves the file
// whole ([NO OPTION] is still logged); the mark of a debt whose line lies past the
// limit fails, the caller is told, and nothing is served.
TEST(E2eOwed, OwedFilePastTheFileSizeLimit) {
    const long limit = 16384;
    std::string filler;
    while (filler.size() < static_cast<size_t>(limit)) filler += "OWED 9999999 1 $10 9 1 Somebody Else\r\n";
    {
        Board b;
        ASSERT_TRUE(b.lay());
        ASSERT_TRUE(b.bbs.writefile("door/owed.dat", filler));
        PtyDoor door;
        ASSERT_EQ(tostart(door, b, 1, limit), 0) << escaped(door.output());
        ASSERT_TRUE(tooptions(door));
        door.hangup();
        EXPECT_NE(b.file("door/zolp_log.txt").find(nooption), std::string::npos);
        EXPECT_EQ(b.file("door/owed.dat"), filler);
    }
    {
        Board b;
        ASSERT_TRUE(b.lay());
        const std::string debt = "OWED 1000002 1 $10 2 1000000 Jo Caller\r\n";
        ASSERT_TRUE(b.bbs.writefile("door/owed.dat", filler + debt));
        PtyDoor door;
        ASSERT_EQ(tostart(door, b, 1, limit), 1) << escaped(door.output());
        door.send("x");
        ASSERT_TRUE(door.waitfor(optionprompt, deadline));
        door.send("1\r");
        EXPECT_TRUE(door.waitfor("ID 1000002 cannot be marked in owed.dat; it waits for your next call.", deadline));
        EXPECT_EQ(finish(door), "exit 0");
        EXPECT_EQ(b.file("door/owed.dat"), filler + debt);
        EXPECT_EQ(b.takemoduser(), "");
        EXPECT_EQ(b.file("door/zolp_log.txt").find(validated), std::string::npos);
    }
}

}  // namespace
