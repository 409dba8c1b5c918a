// Doors killed on the paid road. Real doors on the nodes of one BBS are brought to the
// confirmation of an ID of their own and SIGKILLed, as a BBS kills a door that did not
// go on a hang-up, at one of these moments: a few ms after the confirming key (around
// the mark and the used list), at the option prompt, 0 to 5 ms after the option key
// (the account change, the entries, the sale), or 5 to 25 ms after it. Every killed
// door's state is then read from the files alone (the code list, the used list,
// zolp_log.txt, activity.log and the MODUSER.DAT the door left in its node directory,
// taken away as the BBS takes it) and must be one that the sysop can act on: a caller
// served (the whole account change in place; with its entry in activity.log alone, the
// real kivado-check says so), an ID not taken at all, or one that kivado-check lists, to
// check and serve or as a stray mark. Never an entry that says
// served over an account the BBS will not change, nor half a change. Two doors more are
// killed at the waits for a file another node holds, after the account change.
//
// The default run is short (120 kills on 8 nodes, a second or two). By hand, for a few hundred kills:
//   KIVADO_KILLS=400 KIVADO_KILL_NODES=16 build/tests/e2etests --gtest_filter='E2eKills.*'
// KIVADO_KILL_SEED repeats the choice of moments (though not the machine's timing).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using Clock = std::chrono::steady_clock;

const int deadline = 10000;  // ms: doors of a round take turns at the code list

enum Point { AfterConfirm, AtOptionPrompt, AfterOption, LateAfterOption };
const char* const pointnames[] = {"0-5 ms after Y", "at the option prompt", "0-5 ms after the option",
                                  "5-25 ms after the option"};

long envnumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// One door that is killed, and what it left.
struct Victim {
    std::string id;
    int line = 0;  // the ID's line in the code list, from 1
    int node = 0;
    Point point = AfterOption;
    int delayus = 0;
    std::unique_ptr<PtyDoor> door;
    Clock::time_point killat;
    std::string ending;
    std::string moduser;  // MODUSER.DAT as it was left; empty when there was none
    bool temp = false;    // a MODUSER.TMP was left
};

// The whole change of the option file: 17 lines, credits, level, flag, minutes.
bool wholechange(const std::string& m) {
    size_t lines = 0;
    for (char c : m) lines += c == '\n';
    std::string tail = "\r\n45";
    for (int i = 0; i < 9; i++) tail += "\r\n";
    return lines == 17 && m.rfind("1234\r\n70\r\n\r\nA\r\n", 0) == 0 && m.size() > tail.size() &&
           m.compare(m.size() - tail.size(), tail.size(), tail) == 0;
}

// kivado-check on the door's directory: its listing.
std::string runcheck(const std::string& dir) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(KIVADO_CHECK_BIN, KIVADO_CHECK_BIN, dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// The door from its start to the question that confirms its ID.
testing::AssertionResult toconfirm(Victim& v, const Bbs& bbs) {
    v.door = std::make_unique<PtyDoor>();
    auto r = v.door->start(bbs.doordir(), {"15"}, "../node" + std::to_string(v.node) + "/");
    if (!r) return r;
    for (int i = 0; i < 5; i++) {  // the introduction's pause, and any other before the menu
        int at = v.door->waitforany({e2e::prompt, e2e::hitakey}, deadline);
        if (at < 0) return testing::AssertionFailure() << "no menu:\n" << escaped(v.door->output());
        if (at == 0) break;
        v.door->send("x");
    }
    v.door->send("1");
    if (!(r = v.door->waitfor("given by ZOLP? ", deadline))) return r;
    v.door->send(v.id + "\r");
    return v.door->waitfor("(Y/n) ? ", deadline);
}

// Sends each door its key and kills it at its moment, the doors of one round together.
void killround(std::vector<Victim*>& round, const std::string& key) {
    for (Victim* v : round) {
        v->door->send(key);
        v->killat = Clock::now() + std::chrono::microseconds(v->delayus);
    }
    std::sort(round.begin(), round.end(), [](const Victim* a, const Victim* b) { return a->killat < b->killat; });
    for (Victim* v : round) {
        std::this_thread::sleep_until(v->killat);
        v->door->signal(SIGKILL);
    }
}

TEST(E2eKills, EveryKilledCallerIsServedOrListedToCheckAndServe) {
    const long kills = std::max(1L, envnumber("KIVADO_KILLS", 120));
    const int nodes = static_cast<int>(std::clamp(envnumber("KIVADO_KILL_NODES", 8), 1L, 64L));
    const unsigned seed = static_cast<unsigned>(envnumber("KIVADO_KILL_SEED", static_cast<long>(std::random_device{}())));
    std::printf("kills %ld on %d nodes, KIVADO_KILL_SEED=%u\n", kills, nodes, seed);
    std::mt19937 rng(seed);

    Bbs bbs;
    for (int k = 1; k <= nodes; ++k) {
        // Callers from user 2 on: the sysop's notices to user 1 wait for no caller.
        ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--nodes", std::to_string(nodes), "--node",
                                std::to_string(k), "--user", std::to_string(k + 1), "--name",
                                "Caller " + std::to_string(k)}));
    }
    std::vector<Victim> victims(static_cast<size_t>(kills));
    std::string codes;
    for (long i = 0; i < kills; ++i) {
        Victim& v = victims[static_cast<size_t>(i)];
        v.id = std::to_string(5000001 + i);
        v.line = static_cast<int>(i + 1);
        v.node = static_cast<int>(i % nodes) + 1;
        double roll = std::uniform_real_distribution<double>(0, 1)(rng);
        v.point = roll < 0.6 ? AfterOption : roll < 0.75 ? AfterConfirm : roll < 0.85 ? AtOptionPrompt : LateAfterOption;
        int from = v.point == LateAfterOption ? 5000 : 0, to = v.point == LateAfterOption ? 25000 : 5000;
        v.delayus = v.point == AtOptionPrompt ? 0 : std::uniform_int_distribution<int>(from, to)(rng);
        codes += v.id + "\r\n";
    }
    codes += "5999999\r\n";  // one that no door takes
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", codes));
    ASSERT_TRUE(bbs.writefile("door/10$code.cfg", e2e::oneoption));
    ASSERT_TRUE(bbs.writefile("door/profit2.dat",
                              e2e::ProfitBytes::fresh(e2e::thisyear(), static_cast<int32_t>(time(nullptr))).bytes));

    for (long first = 0; first < kills; first += nodes) {
        std::vector<Victim*> round;
        for (long i = first; i < std::min(kills, first + nodes); ++i) round.push_back(&victims[static_cast<size_t>(i)]);
        for (Victim* v : round) ASSERT_TRUE(toconfirm(*v, bbs)) << "ID " << v->id << " on node " << v->node;
        std::vector<Victim*> early, late;
        for (Victim* v : round) (v->point == AfterConfirm ? early : late).push_back(v);
        killround(early, "Y");
        for (Victim* v : late) v->door->send("Y");
        for (Victim* v : late) {
            ASSERT_TRUE(v->door->waitfor("Number #", deadline)) << "ID " << v->id << ":\n" << escaped(v->door->output());
        }
        std::vector<Victim*> prompt, option;
        for (Victim* v : late) (v->point == AtOptionPrompt ? prompt : option).push_back(v);
        for (Victim* v : prompt) v->door->signal(SIGKILL);
        killround(option, "1\r");
        for (Victim* v : round) {
            v->ending = v->door->waitexit(deadline);
            // The BBS takes MODUSER.DAT when the door has ended, before the next door starts.
            std::string nodedir = bbs.path("node" + std::to_string(v->node));
            v->moduser = readfile(nodedir + "/MODUSER.DAT");
            v->temp = std::filesystem::exists(nodedir + "/MODUSER.TMP");
            std::filesystem::remove(nodedir + "/MODUSER.DAT");
            std::filesystem::remove(nodedir + "/MODUSER.TMP");
            v->door.reset();
        }
    }

    // The files alone, and the checker's listing of them.
    std::vector<std::string> lines;
    {
        std::string list = readfile(bbs.path("door/10$code.dat"));
        for (size_t at = 0, end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(list.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), static_cast<size_t>(kills) + 1);
    std::set<std::string> used;
    {
        std::string list = readfile(bbs.path("door/10$used.dat"));
        for (size_t at = 0, end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2)
            used.insert(list.substr(at, end - at));
    }
    const std::string zolp = readfile(bbs.path("door/zolp_log.txt"));
    const std::string activity = readfile(bbs.path("door/activity.log"));
    const std::string listing = runcheck(bbs.doordir());
    ASSERT_NE(listing.find("Reconciliation of the ID lists"), std::string::npos) << listing;

    std::map<std::string, int> counts[4];
    std::vector<std::string> faults;
    for (const Victim& v : victims) {
        bool marked = lines[static_cast<size_t>(v.line - 1)] == "*USED* ";
        bool inused = used.count(v.id) > 0;
        bool validated = zolp.find("[VALIDATED]\x01N\x01G ID " + v.id + " ") != std::string::npos;
        bool nooption = zolp.find("[NO OPTION]\x01N\x01G ID " + v.id + " ") != std::string::npos;
        // Killed between the two logs: the activity entry, written once the change is in
        // place, tells that the caller was served.
        bool inactivity = activity.find("[VALIDATED]\x01N\x01G ID " + v.id + " ") != std::string::npos;
        bool saidserved = listing.find("  in activity.log alone: ID " + v.id + " ") != std::string::npos;
        bool placed = !v.moduser.empty();
        bool toserve = listing.find("  check and serve: ID " + v.id + ", 10$used.dat line ") != std::string::npos;
        bool straymark = listing.find("  marked: 10$code.dat line " + std::to_string(v.line) + ",") != std::string::npos;
        std::string state, fault;
        if (v.ending != "signal 9") {
            fault = "not killed: " + v.ending;
        } else if (placed && !wholechange(v.moduser)) {
            fault = "half an account change: " + escaped(v.moduser);
        } else if (validated && !placed) {
            fault = "[VALIDATED] and no MODUSER.DAT: logged served, not served";
        } else if (nooption && placed) {
            fault = "[NO OPTION] over an account change in place";
        } else if (!marked) {
            state = "not taken";
            if (inused || validated || nooption || placed) fault = "an unmarked ID was taken";
        } else if (!inused) {
            state = placed ? "stray mark, served" : "stray mark";
            if (!straymark) fault = "a mark without its used-list line that kivado-check does not list";
        } else if (validated) {
            state = "served and recorded";
        } else if (nooption) {
            state = "recorded not served";
        } else if (inactivity) {
            state = "served, in activity.log alone";
            if (!placed) fault = "[VALIDATED] in activity.log and no MODUSER.DAT: logged served, not served";
            if (!saidserved) fault = "served, its entry in activity.log alone, and kivado-check does not say so";
        } else {
            state = placed ? "served, check and serve" : "not served, check and serve";
            if (!toserve) fault = "taken without an entry and not listed to check and serve";
        }
        if (!fault.empty()) {
            faults.push_back("ID " + v.id + " on node " + std::to_string(v.node) + ", killed " + pointnames[v.point] +
                             " (" + std::to_string(v.delayus) + " us): " + fault);
            state = "FAULT";
        }
        if (v.temp) state += " (MODUSER.TMP left)";
        counts[v.point][state]++;
    }
    for (int p = 0; p < 4; p++) {
        for (const auto& [state, n] : counts[p]) std::printf("  %-26s %-44s %4d\n", pointnames[p], state.c_str(), n);
    }
    // A served and recorded caller's sale may not be counted: the count is the last write.
    e2e::ProfitBytes profit;
    profit.bytes = readfile(bbs.path("door/profit2.dat"));
    long validated = 0;
    for (size_t at = 0; (at = zolp.find("[VALIDATED]", at)) != std::string::npos; at++) validated++;
    long counted = static_cast<long>(profit.integer(e2e::ProfitBytes::count(1), 4));
    std::printf("  sales counted %ld of %ld [VALIDATED]\n", counted, validated);
    EXPECT_LE(counted, validated);
    std::ostringstream all;
    for (const std::string& f : faults) all << f << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << kills << " killed doors left a state no one finds:\n"
                                << all.str() << "kivado-check said:\n"
                                << listing;
}

// A door killed while it waits for a file that another node holds, at the two waits
// after the account change: it is served either way, which kivado-check tells from
// activity.log while zolp_log.txt lacks the entry, and its sale is not counted.
struct HeldRow {
    const char* name;
    const char* held;     // the file another node holds
    const char* waiting;  // the file whose [VALIDATED] entry shows the door reached the wait
    bool entry;           // zolp_log.txt holds the entry after the kill
    const char* said;     // the listing's line of the redemption
};

void PrintTo(const HeldRow& r, std::ostream* os) { *os << r.name; }

class E2eKilledWhileWaiting : public testing::TestWithParam<HeldRow> {};

TEST_P(E2eKilledWhileWaiting, LeavesTheCallerServed) {
    const HeldRow& row = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller", "--user", "2"}));
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", "1000001\r\n1000002\r\n"));
    ASSERT_TRUE(bbs.writefile("door/10$code.cfg", e2e::oneoption));
    ASSERT_TRUE(bbs.writefile("door/profit2.dat", e2e::ProfitBytes::fresh(e2e::thisyear(), 1000000).bytes));
    ASSERT_TRUE(bbs.writefile("door/zolp_log.txt", ""));
    int held = open(bbs.path(row.held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(e2e::holdwriter(held));
    Victim v;
    v.id = "1000002";
    v.node = 1;
    ASSERT_TRUE(toconfirm(v, bbs));
    v.door->send("Y");
    ASSERT_TRUE(v.door->waitfor("Number #", deadline));
    v.door->send("1\r");
    // The door retries the held file for about two seconds; it is killed inside them.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (readfile(bbs.path(row.waiting)).find("[VALIDATED]") == std::string::npos && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(v.door->running()) << "the door went on:\n" << escaped(v.door->output());
    v.door->signal(SIGKILL);
    EXPECT_EQ(v.door->waitexit(deadline), "signal 9");
    close(held);

    std::string moduser = readfile(bbs.path("node1/MODUSER.DAT"));
    EXPECT_TRUE(wholechange(moduser)) << escaped(moduser);
    EXPECT_EQ(readfile(bbs.path("door/zolp_log.txt")).find("[VALIDATED]\x01N\x01G ID 1000002 ") != std::string::npos,
              row.entry);
    e2e::ProfitBytes profit;
    profit.bytes = readfile(bbs.path("door/profit2.dat"));
    EXPECT_EQ(profit.integer(e2e::ProfitBytes::count(1), 4), 0);
    // Served either way: never one to check and serve; and its sale, served and not
    // counted, is one to add with M.
    std::string listing = runcheck(bbs.doordir());
    EXPECT_EQ(listing.find("  check and serve: ID 1000002"), std::string::npos) << listing;
    EXPECT_NE(listing.find(row.said), std::string::npos) << listing;
    EXPECT_NE(listing.find(": 1 in the logs, 0 counted in profit2.dat: add the sale of ID 1000002, "), std::string::npos)
        << listing;
}

const HeldRow heldrows[] = {
    // After the activity entry, at the validation log: served, recorded in activity.log alone.
    {"ValidationLog", "door/zolp_log.txt", "door/activity.log", false, "  in activity.log alone: ID 1000002 (Jo Caller, $10, "},
    // After both entries, at the sale: served and recorded, the sale not counted.
    {"ProfitFile", "door/profit2.dat", "door/zolp_log.txt", true, "Validation log (zolp_log.txt): 1 validated"},
};

INSTANTIATE_TEST_SUITE_P(Held, E2eKilledWhileWaiting, testing::ValuesIn(heldrows),
                         [](const testing::TestParamInfo<HeldRow>& i) { return std::string(i.param.name); });

}  // namespace
