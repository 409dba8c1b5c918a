// The collision line of a shared open, on screens of 3 to 6 rows where it fills the
// page: another process holds the file long enough for the line (more than 25 refused
// attempts, fewer than 51), and the door, the tests' build that ends itself when a wait
// for a key finds a shared file held, must say the line and pause only once the file is
// let go, then go on to the next prompt of its road.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <regex>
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

// One road to a shared open: the keys that lead there from the menu (pauses on the way
// answered), then `keys`, sent while this test holds `file` as another node's writer
// (no keys: the file is held from before the door starts);
// the door's collision line names the file as `shown`, and `next` is the prompt the
// road comes to afterwards.
struct Road {
    const char* name;
    bool sysop;
    std::vector<std::pair<std::string, std::string>> before;  // keys, and the text they bring
    const char* file;  // under the BBS's root
    std::string keys;
    const char* shown;
    std::string next;
};

void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

const std::string idprompt = "Enter $10 Subscription ID given by ZOLP? ";
const std::string codeprompt = "Please enter Test Drive Code : ";
const std::vector<std::pair<std::string, std::string>> tooption = {
    {"1", idprompt}, {"1000002\r", "(Y/n) ? "}};

const Road roads[] = {
    // No keys: held from before the door starts, for the drop file loader's look at it.
    {"NameFileAtStartUp", false, {}, "data/user/name.dat", "", "NOPEN COLLISION - File: ", prompt},
    {"NameFileAtCtrlU", false, {}, "data/user/name.dat", "\x15", "NOPEN COLLISION - File: ", prompt},
    {"ProfitFileAtP", true, {}, "door/profit2.dat", "P", "NOPEN COLLISION - File: profit2.dat", "(Q)uit"},
    {"TestDriveListAtT", false, {}, "door/testdrv.dat", "T", "NTOPEN COLLISION - File: testdrv.dat", codeprompt},
    {"TestDriveChange", false, {{"T", codeprompt}}, "door/testdrv.cfg", "Go4It\r",
     "NTOPEN COLLISION - File: testdrv.cfg", "Enjoy the drive."},
    {"ShortMessageFile", false, {{"T", codeprompt}}, "data/msgs/0001.msg", "Go4It\r",
     "NOPEN COLLISION - File: ", "Enjoy the drive."},
    {"SpecialOffers", false, {tooption[0], tooption[1], {"Y", "Number #"}}, "door/specials.cfg", "1\r", "NTOPEN COLLISION - File: specials.cfg",
     "Thank you for your order."},
    {"OptionFile", false, tooption, "door/10$code.cfg", "Y", "NTOPEN COLLISION - File: 10$code.cfg", "Number #"},
};

class E2eCollisions : public testing::TestWithParam<Road> {
protected:
    // Answers pauses until text comes; false when it never does or the door ends.
    testing::AssertionResult reach(PtyDoor& door, const std::string& text) {
        for (int i = 0; i < 60; i++) {
            int at = door.waitforany({text, hitakey}, 8000);
            if (at == 0) return testing::AssertionSuccess();
            if (at < 0) break;
            door.send("x");
        }
        return testing::AssertionFailure() << "no \"" << escaped(text) << "\":\n"
                                           << escaped(door.output()) << "\n" << door.readerrors();
    }
};

TEST_P(E2eCollisions, TheLineAndItsPauseComeOnceTheFileIsLetGo) {
    const Road& road = GetParam();
    int filled = 0;  // the rows on which the line ended the page
    for (int rows = 3; rows <= 6; rows++) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        Bbs bbs;
        std::vector<std::string> options = {"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller",
                                            "--rows", std::to_string(rows), "--nodes", "3"};
        if (road.sysop) options.insert(options.end(), {"--level", "99"});
        ASSERT_TRUE(bbs.layout(options));
        // Node 2 in use by user 2, for the node list to name.
        std::string nodes = e2e::readfile(bbs.path("ctrl/node.dab"));
        ASSERT_GE(nodes.size(), 30u);
        nodes[15] = 3;
        nodes[18] = 2;
        ASSERT_TRUE(bbs.writefile("ctrl/node.dab", nodes));
        for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::string>>{
                 {"door/10$code.dat", "1000001\r\n1000002\r\n"},
                 {"door/10$code.cfg", e2e::oneoption},
                 {"door/profit2.dat", e2e::ProfitBytes::fresh(e2e::thisyear(), 1000000).bytes},
                 {"door/thankyou.10", "Thank you for your order.\r\n"},
                 {"door/testdrv.dat", "Go4It\r\n60\r\nSomeone Earlier\r\n"},
                 {"door/testdrv.cfg", "55\r\n7\r\n20\r\n"},
                 {"door/testdrv.ext", "Enjoy the drive.\r\n"},
                 {"door/specials.cfg", "All\r\n0\r\n5\r\n0\r\n0\r\n"},
                 {"data/msgs/0001.msg", ""}})
            ASSERT_TRUE(bbs.writefile(name, bytes));
        PtyDoor door;
        bool atstart = road.keys.empty();
        if (!atstart) {
            ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
            ASSERT_TRUE(reach(door, prompt));
            for (const auto& [keys, text] : road.before) {
                door.send(keys);
                ASSERT_TRUE(reach(door, text));
            }
        }
        // Held from before the keys for 1.6 s: the door's ten quick retries and some 28
        // more 55 ms apart. Pauses that come meanwhile are answered, as a caller would.
        size_t from = door.output().size();
        int held = open(bbs.path(road.file).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0) << road.file;
        ASSERT_TRUE(e2e::holdwriter(held));
        if (atstart) {
            ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
        } else {
            door.send(road.keys);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
        while (std::chrono::steady_clock::now() < until) {
            if (door.waitfor(hitakey, 50)) door.send("x");
        }
        close(held);
        ASSERT_TRUE(reach(door, road.next));
        std::string said = door.output().substr(from);
        std::smatch m;
        std::regex line(std::regex_replace(std::string(road.shown), std::regex(R"([$.])"), R"(\$&)") +
                        R"([^\r]* Count: (\d+)\r+\n(\[Hit a key\] )?)");
        ASSERT_TRUE(std::regex_search(said, m, line)) << escaped(said);
        int count = std::stoi(m[1]);
        EXPECT_GT(count, 25);
        EXPECT_LT(count, 51);
        if (m[2].matched) filled++;
        EXPECT_TRUE(door.running()) << door.readerrors();
        EXPECT_EQ(door.readerrors().find("while the door waits"), std::string::npos) << door.errors();
        door.hangup();
    }
    EXPECT_GT(filled, 0) << "the line never ended a page: nothing was tested";
}

INSTANTIATE_TEST_SUITE_P(SharedOpens, E2eCollisions, testing::ValuesIn(roads),
                         [](const testing::TestParamInfo<Road>& info) { return info.param.name; });

}  // namespace
