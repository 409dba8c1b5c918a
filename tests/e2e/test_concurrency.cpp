// Several real doors on the nodes of one BBS redeem IDs of one code list at the same
// moment: every door is first brought to the confirmation question, then all of them get
// the confirming key in one quick round, and the option in another. The code list,
// the used list and profit2.dat must show every sale once. And while other nodes mark
// lines of a long list, a door reading it never takes a good ID for an invalid one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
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

// Generous: eight doors take turns at a list that each holds for a moment, and each
// waits up to about 2 s for a list another node holds.
const int deadline = 10000;

const std::string options = "Number #";
const std::string invalid = "You entered an invalid Subscription ID!";

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

// A BBS of `nodes` nodes, one caller on each, with a fresh profit2.dat of this year.
struct Nodes {
    Bbs bbs;
    std::vector<PtyDoor> doors;
    int month = 0;

    explicit Nodes(int nodes) : doors(static_cast<size_t>(nodes)) {}

    testing::AssertionResult layout(const std::string& codes) {
        time_t now = time(nullptr);
        struct tm tm = {};
        localtime_r(&now, &tm);
        month = tm.tm_mon;
        const std::string n = std::to_string(doors.size());
        for (size_t k = 1; k <= doors.size(); ++k) {
            auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--nodes", n, "--node", std::to_string(k),
                                 "--user", std::to_string(k), "--name", "Caller " + std::to_string(k)});
            if (!r) return r;
        }
        auto r = bbs.writefile("door/10$code.dat", codes);
        if (!r) return r;
        return bbs.writefile("door/profit2.dat",
                             ProfitBytes::fresh(tm.tm_year + 1900, static_cast<int32_t>(now)).bytes);
    }

    // Door k (from 0) to the confirmation question of `id` on the $10 tier.
    testing::AssertionResult confirmation(size_t k, const std::string& id) {
        PtyDoor& door = doors[k];
        auto r = door.start(bbs.doordir(), {"15"}, "../node" + std::to_string(k + 1) + "/");
        if (!r) return r;
        if (!(r = door.waitfor(hitakey, deadline))) return r;
        door.send("x");
        if (!(r = door.waitfor(prompt, deadline))) return r;
        door.send("1");
        if (!(r = door.waitfor("given by ZOLP? ", deadline))) return r;
        door.send(id + "\r");
        return door.waitfor("Your Subscription ID is " + id + "?  (Y/n) ? ", deadline);
    }

    // After the thanks or the invalid-ID message: the pause, the menu and Q.
    testing::AssertionResult quit(size_t k) {
        PtyDoor& door = doors[k];
        auto r = door.waitfor(hitakey, deadline);
        if (!r) return r;
        door.send("x");
        if (!(r = door.waitfor(prompt, deadline))) return r;
        door.send("Q");
        std::string ending = door.waitexit(deadline);
        if (ending != "exit 0") return testing::AssertionFailure() << "door " << k + 1 << ": " << ending;
        return testing::AssertionSuccess();
    }

    ProfitBytes profit() const {
        ProfitBytes p;
        p.bytes = readfile(bbs.path("door/profit2.dat"));
        return p;
    }
};

TEST(E2eConcurrency, EightDoorsRedeemEightIdsOfOneListAtOnce) {
    const size_t n = 8;
    std::vector<std::string> ids;
    std::string codes;
    for (size_t k = 0; k < n + 2; ++k) {
        ids.push_back(std::to_string(4200001 + k));
        codes += ids.back() + "\r\n";
    }
    // The last two stay unredeemed and must stay intact.
    Nodes bbs(n);
    ASSERT_TRUE(bbs.layout(codes));
    for (size_t k = 0; k < n; ++k) ASSERT_TRUE(bbs.confirmation(k, ids[k])) << "door " << k + 1;
    for (PtyDoor& door : bbs.doors) door.send("Y");
    for (size_t k = 0; k < n; ++k) ASSERT_TRUE(bbs.doors[k].waitfor(options, deadline)) << "door " << k + 1;
    for (PtyDoor& door : bbs.doors) door.send("1\r");
    for (size_t k = 0; k < n; ++k) {
        ASSERT_TRUE(bbs.doors[k].waitfor("Thanks for supporting", deadline)) << "door " << k + 1;
        ASSERT_TRUE(bbs.quit(k));
        EXPECT_TRUE(std::ifstream(bbs.bbs.path("node" + std::to_string(k + 1) + "/MODUSER.DAT")).good())
            << "node " << k + 1;
    }

    std::string marked;
    for (size_t k = 0; k < n; ++k) marked += "*USED* \r\n";
    EXPECT_EQ(readfile(bbs.bbs.path("door/10$code.dat")), marked + ids[n] + "\r\n" + ids[n + 1] + "\r\n");

    // Every ID once in the used list, in whatever order the doors got there.
    std::string used = readfile(bbs.bbs.path("door/10$used.dat"));
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = used.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(used.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, std::vector<std::string>(ids.begin(), ids.begin() + n)) << escaped(used);
    EXPECT_EQ(used.size(), n * 9);

    ProfitBytes p = bbs.profit();
    ASSERT_EQ(p.bytes.size(), ProfitBytes::size);
    EXPECT_EQ(p.integer(ProfitBytes::count(1), 4), 8);
    EXPECT_EQ(p.real(ProfitBytes::grandprofit), 60.0);
    EXPECT_EQ(p.integer(ProfitBytes::grandcount, 4), 8);
    EXPECT_EQ(p.integer(ProfitBytes::month(1, bbs.month) + 2, 4), 8);
    EXPECT_EQ(p.real(ProfitBytes::month(1, bbs.month) + 8), 60.0);
    EXPECT_EQ(p.real(ProfitBytes::totalprofit(1)), 60.0);

    // One whole entry per sale in the validation log: none lost, none torn.
    std::string zolp = readfile(bbs.bbs.path("door/zolp_log.txt"));
    EXPECT_EQ(count(zolp, "\r\n"), 8) << escaped(zolp);
    for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(count(zolp, "[VALIDATED]\x01N\x01G ID " + ids[k] + " \x01H\x01Y" + "Caller " + std::to_string(k + 1) + " "), 1)
            << escaped(zolp);
}

TEST(E2eConcurrency, TwoDoorsEnteringTheSameIdAtOnceRedeemItOnce) {
    const std::string id = "4300002";
    const std::string codes = "4300001\r\n" + id + "\r\n4300003\r\n";
    Nodes bbs(2);
    ASSERT_TRUE(bbs.layout(codes));
    for (size_t k = 0; k < 2; ++k) ASSERT_TRUE(bbs.confirmation(k, id)) << "door " << k + 1;
    for (PtyDoor& door : bbs.doors) door.send("Y");

    int redeemed = 0;
    for (size_t k = 0; k < 2; ++k) {
        PtyDoor& door = bbs.doors[k];
        int seen = door.waitforany({options, invalid}, deadline);
        ASSERT_NE(seen, -1) << "door " << k + 1 << ":\n" << escaped(door.output().substr(door.cursor()));
        if (seen == 0) {
            redeemed++;
            door.send("1\r");
            ASSERT_TRUE(door.waitfor("Thanks for supporting", deadline));
        }
    }
    EXPECT_EQ(redeemed, 1);
    for (size_t k = 0; k < 2; ++k) ASSERT_TRUE(bbs.quit(k));

    EXPECT_EQ(readfile(bbs.bbs.path("door/10$code.dat")), "4300001\r\n*USED* \r\n4300003\r\n");
    EXPECT_EQ(readfile(bbs.bbs.path("door/10$used.dat")), id + "\r\n");
    EXPECT_EQ(bbs.profit().integer(ProfitBytes::count(1), 4), 1);
    std::string zolp = readfile(bbs.bbs.path("door/zolp_log.txt"));
    EXPECT_EQ(count(zolp, "[VALIDATED]\x01N\x01G ID " + id + " "), 1) << escaped(zolp);
    EXPECT_EQ(count(zolp, "[NOT VALID]\x01N\x01G ID " + id + " "), 1) << escaped(zolp);
}

// Another node marking lines of the list all the time, as a redemption does: the whole
// list held deny-all (an open-file-description write lock), the mark written over an
// ID's line in place, the list let go; then the next line. Killed when it goes.
struct Marker {
    pid_t pid;
    Marker(const std::string& path, long lines, int linelen) : pid(fork()) {
        if (pid != 0) return;
        int fd = open(path.c_str(), O_RDWR);
        for (long i = 0;; i = (i + 7919) % lines) {
            struct flock lk = {};
            lk.l_type = F_WRLCK;
            lk.l_whence = SEEK_SET;
            if (fcntl(fd, F_OFD_SETLK, &lk) != 0) continue;
            if (pwrite(fd, "*USED* ", 7, i * linelen) != 7) _exit(1);
            lk.l_type = F_UNLCK;
            fcntl(fd, F_OFD_SETLK, &lk);
            usleep(50);
        }
    }
    ~Marker() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Eight doors confirm IDs at the end of a list of 400,000 lines at once, while another
// process marks the list's other lines: eight IDs, one each, are all redeemed; one ID
// typed on all eight is redeemed once and invalid for the seven others. The lines
// marked under a door's read are no reason to call its ID invalid, and no door is kept
// out of the list.
TEST(E2eConcurrency, LinesMarkedWhileAListIsReadHideNoGoodId) {
    const size_t n = 8;
    const long lines = 400000;
    std::string filler;
    filler.reserve(static_cast<size_t>(lines) * 9);
    for (long i = 0; i < lines; i++) filler += std::to_string(5000000 + i) + "\r\n";
    for (bool sameid : {false, true}) {
        SCOPED_TRACE(sameid ? "one ID on every node" : "an ID a node");
        std::vector<std::string> ids;
        std::string codes = filler;
        for (size_t k = 0; k < n; ++k) {
            ids.push_back(std::to_string(4400001 + (sameid ? 0 : k)));
            if (!sameid || k == 0) codes += ids.back() + "\r\n";
        }
        Nodes bbs(n);
        ASSERT_TRUE(bbs.layout(codes));
        Marker other(bbs.bbs.path("door/10$code.dat"), lines, 9);
        for (size_t k = 0; k < n; ++k) ASSERT_TRUE(bbs.confirmation(k, ids[k])) << "door " << k + 1;
        for (PtyDoor& door : bbs.doors) door.send("Y");
        std::vector<int> seen(n, -1);
        for (size_t k = 0; k < n; ++k) {
            PtyDoor& door = bbs.doors[k];
            seen[k] = door.waitforany({options, invalid, "ACCESS DENIED"}, deadline);
            if (seen[k] != 0) continue;
            door.send("1\r");
            EXPECT_TRUE(door.waitfor("Thanks for supporting", deadline));
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), sameid ? 1 : static_cast<long>(n));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), sameid ? static_cast<long>(n) - 1 : 0);
        for (size_t k = 0; k < n; ++k) EXPECT_TRUE(bbs.quit(k)) << "door " << k + 1;
        // Each ID at the end marked once, and once in the used list.
        size_t served = sameid ? 1 : n;
        std::string marked;
        for (size_t k = 0; k < served; ++k) marked += "*USED* \r\n";
        EXPECT_EQ(readfile(bbs.bbs.path("door/10$code.dat")).substr(filler.size()), marked);
        EXPECT_EQ(count(readfile(bbs.bbs.path("door/10$used.dat")), "\r\n"), static_cast<int>(served));
    }
}

}  // namespace
