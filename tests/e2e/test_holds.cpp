// No shared file is held while the door waits for its caller: at every prompt and pause
// of every road, another process takes a lock on every file of the BBS at once, as a
// caller on another node would find them. The roads include the long screens (display
// files of more than one 64 KB chunk, at pauses in both chunks), the reports whose pause
// follows a failed open or write, the sysop's tools and the test drive. The door run is
// the tests' build, which also ends loudly itself when a wait finds a file held.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::hitakey;
using e2e::prompt;
using e2e::PtyDoor;

const std::string idprompt = "Enter $10 Subscription ID given by ZOLP? ";
const std::string confirm = "(Y/n) ? ";
const std::string optionprompt = "Number #";
const std::string codeprompt = "Please enter Test Drive Code : ";
const std::string reportprompt = "(Q)uit";

// One wait of the door: the keys that lead to it and the prompt it shows (page pauses
// that come first are answered, and are waits like any other). `mayhold` is
// the one file the door may keep there (an option file, read while the caller picks;
// profit2.dat in the sysop's editor); `hold`, a file this test holds as another node's
// writer from before the keys until the prompt is there, so that the door's open of it
// fails on the way.
struct Stop {
    std::string keys;
    std::string text;
    const char* mayhold = nullptr;
    const char* hold = nullptr;
};
using Stops = std::vector<Stop>;

Stops operator+(Stops a, const Stops& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Numbered lines of 47 bytes: 2000 of them are 94000 bytes, more than one 64 KB chunk.
std::string numbered(const char* what, int count) {
    std::string text;
    char line[80];
    for (int i = 1; i <= count; i++) {
        std::snprintf(line, sizeof line, "%-12.12s %05d ..........................\r\n", what, i % 100000);
        text += line;
    }
    return text;
}

std::string emptylines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "\r\n";
    return s;
}

enum class Caller { Plain, Sysop, Hacker };

struct Road {
    const char* name;
    Caller caller;
    std::vector<std::pair<const char*, std::string>> files;  // this road's own, over the common ones
    Stops stops;           // from the menu prompt on
    long fsizelimit = -1;  // a log that can take no more
    int minwaits = 0;      // at least this many waits on the road (the long screens' pauses)
    const char* word = nullptr;  // an option word for the command line
};

void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

// Every regular file under the BBS's root.
std::vector<std::string> everyfile(const Bbs& bbs) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(bbs.root()))
        if (e.is_regular_file()) files.push_back(e.path().string());
    return files;
}

// Takes every file at once but `except`; the ones that could not be taken, or none.
// A door that has just shown the prompt may still be closing a file on its way to the
// wait, so a refusal is tried again for a second before it counts.
std::string takeall(const Bbs& bbs, const char* except) {
    std::string missed;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    do {
        missed.clear();
        std::vector<int> fds;
        for (const std::string& path : everyfile(bbs)) {
            if (except && path == bbs.path(std::string("door/") + except)) continue;
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;  // gone meanwhile
            fds.push_back(fd);
            if (!e2e::takesatonce(fd)) missed.append(" ").append(path, bbs.root().size() + 1);
        }
        for (int fd : fds) close(fd);  // all the locks go with their descriptors
        if (missed.empty()) return missed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return missed;
}

class E2eHolds : public testing::TestWithParam<Road> {
protected:
    Bbs bbs;
    PtyDoor door;

    testing::AssertionResult start(const Road& road) {
        std::vector<std::string> options = {"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"};
        if (road.caller == Caller::Sysop) options.insert(options.end(), {"--level", "99"});
        auto r = bbs.layout(options);
        if (!r) return r;
        std::vector<std::pair<const char*, std::string>> files = {
            {"door/10$code.dat", "1000001\r\n1000002\r\n"},
            {"door/10$code.cfg", e2e::oneoption},
            {"door/profit2.dat", e2e::ProfitBytes::fresh(e2e::thisyear(), 1000000).bytes},
            {"door/thankyou.10", "Thank you for your order.\r\n"},
            {"door/testdrv.dat", "Go4It\r\n60\r\nSomeone Earlier\r\n"},
            {"door/testdrv.cfg", "55\r\n7\r\n20\r\nA\r\n" + emptylines(12)},
            {"door/testdrv.ent", "The test drive.\r\n"},
            {"door/testdrv.ext", "Enjoy the drive.\r\n"},
            {"door/testdrv.not", "You had your Test Drive.\r\n"},
            {"door/hacker.cfg", "10\r\n" + emptylines(15)},
            {"door/hacker.ent", "Guess and be locked out.\r\n"},
            {"door/hacker.ext", "Your account is on hold.\r\n"},
            {"door/benefits.zol", numbered("Benefit", 60)},
            {"door/specials.zol", numbered("Special", 60)},
            {"door/zolp_log.txt", numbered("Validation", 30)},
            {"door/activity.log", numbered("Activity", 30)},
            {"door/SID00001.ZOL", "1000003\r\n1000004\r\n"},
        };
        files.insert(files.end(), road.files.begin(), road.files.end());
        for (const auto& [name, bytes] : files)
            if (!(r = bbs.writefile(name, bytes))) return r;
        door.fsizelimit = road.fsizelimit;
        std::vector<std::string> args = {"15"};
        if (road.caller == Caller::Hacker) args.push_back("hacker");
        if (road.word) args.push_back(road.word);
        return door.start(bbs.doordir(), args, "../node1/");
    }

    // At the wait just reached: every file but the one the door may keep can be taken,
    // and the door is still there, waiting (a door that found a file held at the wait has
    // ended itself, and its locks went with it).
    testing::AssertionResult free(const std::string& where, const char* mayhold) {
        std::string missed = takeall(bbs, mayhold);
        const std::string& out = door.output();
        std::string tail = escaped(out.substr(out.size() > 600 ? out.size() - 600 : 0));
        if (!missed.empty()) return testing::AssertionFailure() << "held at \"" << escaped(where) << "\":" << missed << "\n" << tail;
        if (!door.running()) return testing::AssertionFailure() << "the door ended at \"" << escaped(where) << "\":\n" << tail;
        return testing::AssertionSuccess();
    }
};

TEST_P(E2eHolds, EveryFileCanBeTakenAtEveryWait) {
    const Road& road = GetParam();
    ASSERT_TRUE(start(road));
    // Start-up, through the introduction's pauses (and any report) to the menu prompt.
    for (int waits = 0;; waits++) {
        ASSERT_LT(waits, 200) << "no menu prompt";
        int at = door.waitforany({hitakey, prompt});
        ASSERT_GE(at, 0) << escaped(door.output());
        ASSERT_TRUE(free(at == 0 ? hitakey : prompt, nullptr));
        if (at == 1) break;
        door.send("x");
    }
    int held = -1, waits = 0;
    for (const Stop& stop : road.stops) {
        if (stop.hold) {
            held = open(bbs.path(std::string("door/") + stop.hold).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(held, 0) << stop.hold;
            ASSERT_TRUE(e2e::holdwriter(held));
        }
        door.send(stop.keys);
        for (;;) {
            int at = door.waitforany({stop.text, hitakey}, stop.hold ? 8000 : 5000);
            ASSERT_GE(at, 0) << "no \"" << escaped(stop.text) << "\" after " << escaped(stop.keys) << ":\n"
                             << escaped(door.output().substr(door.cursor()));
            if (held >= 0) close(held);  // this test's own hold goes before it looks
            held = -1;
            waits++;
            if (at == 0) break;
            ASSERT_TRUE(free(hitakey, stop.mayhold));
            door.send("x");
        }
        ASSERT_TRUE(free(stop.text, stop.mayhold));
    }
    EXPECT_GE(waits, road.minwaits);
}

// The sysop's Z asks for activity.log as a writer does: a log that another node holds
// is removed only once that node has let it go, and one held through all the retries
// stays, with the error message.
TEST(E2eDeleteActivityLog, WaitsForTheLogsWriter) {
    struct Case {
        const char* name;
        bool letgo;  // the holder lets go while the door retries; else after its answer
        const char* said;
        bool removed;
    };
    const Case cases[] = {
        {"let go during the retries", true, "Removed activity.log!", true},
        {"held through the retries", false, "Error deleting activity.log!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bbs bbs;
        ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "The Sysop", "--level", "99"}));
        // With profit2.dat there, start-up does not open the profit editor.
        ASSERT_TRUE(bbs.writefile("door/profit2.dat", e2e::ProfitBytes::fresh(e2e::thisyear(), 1000000).bytes));
        PtyDoor door;
        ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
        for (int at = door.waitforany({hitakey, prompt}); at != 1; at = door.waitforany({hitakey, prompt})) {
            ASSERT_EQ(at, 0) << escaped(door.output());
            door.send("x");
        }
        door.send("Z");
        ASSERT_TRUE(door.waitfor("Delete Activity Log File (Y/n) ? "));
        int held = open(bbs.path("door/activity.log").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_TRUE(e2e::holdwriter(held));
        door.send("Y");
        // Nothing is said while the holder has the log.
        EXPECT_FALSE(door.waitfor("activity.log!", c.letgo ? 300 : 1500));
        if (c.letgo) close(held);
        ASSERT_TRUE(door.waitfor(c.said, 8000));
        if (!c.letgo) close(held);
        EXPECT_TRUE(door.waitfor(hitakey));
        EXPECT_EQ(std::filesystem::exists(bbs.path("door/activity.log")), !c.removed);
    }
}

// ---------------------------------------------------------------- the roads

using C = Caller;
const Stops toid = {{"1", idprompt}};
const Stops tooptions = toid + Stops{{"1000002\r", confirm}, {"Y", optionprompt, "10$code.cfg"}};
const Stops toinvalid = toid + Stops{{"1234567\r", confirm}, {"Y", hitakey}};
const Stops tothanks = tooptions + Stops{{"1\r", hitakey}, {"x", "Thank you for your order."}, {"", hitakey},
                                         {"x", prompt}};
// A screen and its pauses, back to the menu.
Stops screen(const char* key) { return Stops{{key, hitakey}, {"x", prompt}}; }
// A file of 2000 lines has 86 page pauses over its two chunks, then the pause after it.
constexpr int kLongWaits = 87;

// The profit editor, field by field (Enter keeps each value): profit2.dat is the
// sysop's while the editor has it, and nobody else's once it is done.
Stops editor(const char* key, const Stops& before) {
    const char* p = "profit2.dat";
    Stops s = before + Stops{{key, "Percent ZOLP takes for $10 IDs (25 = 25%) : ", p}};
    for (const char* field : {"for $25 IDs (25 = 25%) : ", "for $15 IDs (25 = 25%) : ", "Number of $10 IDs redeemed : ",
                              "Number of $25 IDs redeemed : ", "Number of $15 IDs redeemed : ", "Profit from $10 IDs:",
                              "Profit from $25 IDs:", "Profit from $15 IDs:", "Continue? "})
        s.push_back({"\r", field, p});
    s = s + Stops{{"N", "Reset all $10 Last Redemption dates to current date", p},
                  {"N", "Last user to redeem a $10 ID: ", p}};
    for (const char* field : {"Reset all $25 Last Redemption dates", "Last user to redeem a $25 ID: ",
                              "Reset all $15 Last Redemption dates", "Last user to redeem a $15 ID: ",
                              "Total number of $10 IDs redeemed", "Total number of $25 IDs redeemed",
                              "Total number of $15 IDs redeemed", "Total Profits of all $10 IDs",
                              "Total Profits of all $25 IDs", "Total Profits of all $15 IDs", hitakey.c_str()})
        s.push_back({s.back().text.find("Reset") != std::string::npos ? "N" : "\r", field, p});
    s.push_back({"x", prompt});
    return s;
}

const std::string bigscreen = numbered("Big", 2000);

// 60 IDs before the one entered: with DEBUG, three pages of the search's lines.
std::string longlist() {
    std::string s;
    for (int i = 0; i < 60; i++) s += std::to_string(2000000 + i) + "\r\n";
    return s + "1000002\r\n";
}

const Road roads[] = {
    // The redemption and its pauses; a node list and a message half typed on the way.
    {"Redemption", C::Plain, {}, tothanks},
    {"NodeListAtTheOptionPrompt", C::Plain, {}, tooptions + Stops{{"\x15", optionprompt, "10$code.cfg"}}},
    {"NodeMessageHalfTyped", C::Plain, {},
     {{"\x10", "Number of node to send message to, All, or Quit [2]: "}, {"2", "Message: "}, {"Hello", "Hello"}}},
    {"NodeMessageAtTheOptionPrompt", C::Plain, {},
     tooptions + Stops{{"\x10", "Number of node to send message to, All, or Quit [2]: ", "10$code.cfg"},
                       {"2", "Message: ", "10$code.cfg"}, {"Hello", "Hello", "10$code.cfg"}}},
    {"InvalidId", C::Plain, {}, toinvalid + Stops{{"x", prompt}}},
    // The search's debug lines fill pages; they are said once the list is let go.
    {"DebugSearchOfALongList", C::Plain, {{"door/10$code.dat", longlist()}}, tothanks, -1, 3, "debug"},
    {"HackerLockedOut", C::Hacker, {},
     {{"1", idprompt}, {"1234567\r", confirm}, {"Y", hitakey}, {"x", "Your account is on hold."}, {"", hitakey}}},
    // The test drive: testdrv.dat is read and let go before the code is asked for.
    {"TestDrive", C::Plain, {},
     {{"T", codeprompt}, {"Wrong\r", hitakey}, {"x", prompt}, {"T", codeprompt}, {"Go4", "Go4"},
      {"It\r", "Enjoy the drive."}, {"", hitakey}, {"x", prompt}}},
    {"TestDriveAlreadySubscriber", C::Plain, {{"door/testdrv.dat", "Go4It\r\n40\r\n"}},
     {{"T", "You are already a subscribing user."}, {"", hitakey}, {"x", prompt}}},
    {"TestDriveHadIt", C::Plain, {{"door/testdrv.dat", "Go4It\r\n60\r\nJo Caller\r\n"}},
     {{"T", "You had your Test Drive."}, {"", hitakey}, {"x", prompt}}},
    // The screens, short and long: a long one is let go at each of its pauses.
    {"Benefits", C::Plain, {}, screen("B")},
    {"Specials", C::Plain, {}, screen("S")},
    {"LongBenefits", C::Plain, {{"door/benefits.zol", bigscreen}}, screen("B"), -1, kLongWaits},
    {"LongIntroduction", C::Plain, {{"door/intro.zol", bigscreen}}, screen("D"), -1, kLongWaits},
    {"LongActivityLog", C::Sysop, {{"door/activity.log", bigscreen}}, screen("A"), -1, kLongWaits},
    {"LongValidationLog", C::Sysop, {{"door/zolp_log.txt", bigscreen}}, screen("L"), -1, kLongWaits},
    // Reports whose pause follows a failed open or write: the files are let go first.
    {"UsedListCannotBeOpened", C::Plain, {},
     toid + Stops{{"1000002\r", confirm}, {"Y", "Can't ntopen 10$used.dat. Aborting.", nullptr, "10$used.dat"},
                  {"", hitakey}}},
    {"ActivityLogCannotBeOpened", C::Plain, {},
     {{"D", "Can't ntopen activity.log. Aborting.", nullptr, "activity.log"}, {"", hitakey}}},
    {"ValidationLogCannotBeOpened", C::Plain, {},
     toid + Stops{{"1234567\r", confirm}, {"Y", "Can't ntopen zolp_log.txt. Aborting.", nullptr, "zolp_log.txt"},
                  {"", hitakey}}},
    // activity.log over the file size limit: every entry's write fails, from start-up on.
    {"ActivityLogCannotBeWritten", C::Plain, {{"door/activity.log", bigscreen}},
     {{"D", "Can't write activity.log. Aborting."}, {"", hitakey}, {"x", hitakey}}, 65536},
    // The sysop's tools.
    {"StockCount", C::Sysop, {}, {{"[", "VALID UNUSED $10 account id numbers left!"}, {"", hitakey}, {"x", prompt}}},
    {"Import", C::Sysop, {}, {{",", "containing $10 codes:"}, {"SID00001.ZOL\r", prompt}}},
    // The import file, read while the list is opened, is let go before the report too.
    {"ImportListCannotBeOpened", C::Sysop, {},
     {{",", "containing $10 codes:"}, {"SID00001.ZOL\r", "Can't ntopen 10$code.dat. Aborting.", nullptr, "10$code.dat"},
      {"", hitakey}}},
    {"ProfitReport", C::Sysop, {},
     {{"P", reportprompt}, {"P", reportprompt}, {"N", reportprompt}, {"Q", "not each month."}, {"", hitakey},
      {"x", prompt}}},
    {"ProfitEditor", C::Sysop, {}, editor("M", {})},
    {"CreateProfitFile", C::Sysop, {},
     editor("Y", {{"C", "Continue? (y/N) ? "}, {"Y", "restart your profit2.dat file? (y/N) ? "}})},
    {"DeleteActivityLog", C::Sysop, {},
     {{"Z", "Delete Activity Log File (Y/n) ? "}, {"Y", "Removed activity.log!"}, {"", hitakey}, {"x", prompt}}},
};

INSTANTIATE_TEST_SUITE_P(AtEveryWait, E2eHolds, testing::ValuesIn(roads),
                         [](const testing::TestParamInfo<Road>& info) { return info.param.name; });

}  // namespace
