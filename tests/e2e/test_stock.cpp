// The sysop's ID stock tools on the real door, for each tier: the count of unused IDs,
// and the import of an ID list whose path is typed (and upper-cased by the editor),
// after which the caller menu offers the tier.
#include <signal.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::thisyear;
using e2e::prompt;
using e2e::hitakey;


struct Tier {
    const char* name;
    const char* list;    // the code list in the door directory
    const char* text;    // the tier's text, with the door started for $15
    char countkey;
    char importkey;
    char entrykey;
    bool upper;          // the import path typed all in upper case, or in mixed case
};

const Tier tiers[] = {
    {"ten", "10$code.dat", "$10", '[', ',', '1', true},
    {"twentyfive", "25$code.dat", "$25", ']', '.', '2', false},
    {"alternate", "XX$code.dat", "$15", '\\', '/', '3', false},
};

void PrintTo(const Tier& t, std::ostream* os) { *os << t.name; }

class E2eStock : public testing::TestWithParam<Tier> {
protected:
    Bbs bbs;
    PtyDoor door;

    // The sample BBS with a sysop caller and a profit file (without one a sysop's call
    // starts by creating it); the tier's code list as given, or none.
    testing::AssertionResult layout(const std::string* list) {
        auto r = bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--level", "90", "--name", "The Sysop"});
        if (!r) return r;
        if (!(r = bbs.writefile("door/profit2.dat", e2e::ProfitBytes::fresh(thisyear(), 1000000).bytes))) return r;
        std::string name = std::string("door/") + GetParam().list;
        return list ? bbs.writefile(name, *list) : bbs.removefile(name);
    }
    testing::AssertionResult start() { return start(door); }
    testing::AssertionResult start(PtyDoor& d) {
        auto r = d.start(bbs.doordir(), {"15"}, "../node1/");
        if (!r) return r;
        if (!(r = d.waitfor(hitakey))) return r;
        d.send("x");
        return d.waitfor(prompt);
    }
    std::string entryline() const { return std::string("Enter ") + GetParam().text + " Subscription ID"; }
};

TEST_P(E2eStock, CountShowsTheUnusedIds) {
    const Tier& t = GetParam();
    // Unused: 1111111, the empty line and 2222222; the last line lacks its line end.
    const std::string list = "1111111\r\n*USED* \r\n*USED*\n\r\n2222222\r\n3333333";
    ASSERT_TRUE(layout(&list));
    ASSERT_TRUE(start());
    door.send(std::string(1, t.countkey));
    ASSERT_TRUE(door.waitfor(std::string("There are 3 VALID UNUSED ") + t.text + " account id numbers left!"));
    ASSERT_TRUE(door.waitfor(hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(readfile(bbs.path(std::string("door/") + t.list)), list);
}

TEST_P(E2eStock, ImportCreatesTheListAndTheMenuOffersTheTier) {
    const Tier& t = GetParam();
    ASSERT_TRUE(layout(nullptr));
    const std::string ids = "SIDS\r\n\r\n1234567\r\n12345\r\n7654321\n123456\r\n";
    std::filesystem::create_directories(bbs.path("ids"));
    ASSERT_TRUE(bbs.writefile("ids/sid12345.zol", ids));
    ASSERT_TRUE(start());
    EXPECT_EQ(door.output().find(entryline()), std::string::npos) << escaped(door.output());

    // The path typed in upper or mixed case; the editor upper-cases it in any event.
    std::string path = bbs.path("ids/sid12345.zol");
    for (size_t i = 0; i < path.size(); i++) {
        if (t.upper || i % 2) path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    }
    door.send(std::string(1, t.importkey));
    ASSERT_TRUE(door.waitfor(std::string("Import ") + t.text + " Subscription IDs"));
    ASSERT_TRUE(door.waitfor(std::string("containing ") + t.text + " codes:"));
    door.send(path + "\r");
    ASSERT_TRUE(door.waitfor("3 IDs added, 2 lines skipped.\r\n" + hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(entryline()));
    ASSERT_TRUE(door.waitfor(prompt));
    EXPECT_EQ(readfile(bbs.path(std::string("door/") + t.list)), "1234567\r\n7654321\r\n123456\r\n");
    EXPECT_EQ(readfile(bbs.path("ids/sid12345.zol")), ids);

    // The tier's key is taken now: Enter at its ID prompt goes back to the menu.
    door.send(std::string(1, t.entrykey));
    ASSERT_TRUE(door.waitfor(entryline() + " given by ZOLP? "));
    door.send("\r");
    ASSERT_TRUE(door.waitfor(prompt));
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
}

// A code list that ends in a Ctrl-Z (the DOS end-of-file mark: ID entry reads no
// further) and a list from the billing service with its header and an ID with a
// trailing blank: the import cuts the mark, appends the IDs as a caller types them and
// says what it did, and the imported ID is then redeemed.
TEST_P(E2eStock, ImportedIdBehindACtrlZIsRedeemed) {
    const Tier& t = GetParam();
    const std::string list = "1000001\r\n\x1A";
    ASSERT_TRUE(layout(&list));
    std::string options = std::string("door/") + t.list;
    options.replace(options.size() - 3, 3, "cfg");
    ASSERT_TRUE(bbs.writefile(options, e2e::oneoption));
    std::filesystem::create_directories(bbs.path("ids"));
    ASSERT_TRUE(bbs.writefile("ids/sid12345.zol", "ZOLP ID LIST\r\n1000201 \r\n1000202\r\n"));
    ASSERT_TRUE(start());
    door.send(std::string(1, t.importkey));
    ASSERT_TRUE(door.waitfor(std::string("containing ") + t.text + " codes:"));
    door.send(bbs.path("ids/sid12345.zol") + "\r");
    ASSERT_TRUE(door.waitfor("2 IDs added, 1 line skipped.\r\n" + hitakey)) << escaped(door.output());
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    EXPECT_EQ(readfile(bbs.path(std::string("door/") + t.list)), "1000001\r\n1000201\r\n1000202\r\n");

    door.send(std::string(1, t.entrykey));
    ASSERT_TRUE(door.waitfor(entryline() + " given by ZOLP? "));
    door.send("1000201\r");
    ASSERT_TRUE(door.waitfor("Your Subscription ID is 1000201?  (Y/n) ? "));
    door.send("Y");
    ASSERT_TRUE(door.waitfor("Number #")) << escaped(door.output());
    door.send("1\r");
    ASSERT_TRUE(door.waitfor("Your ID has been accepted and your access has been adjusted!"));
    ASSERT_TRUE(door.waitfor(hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(readfile(bbs.path(std::string("door/") + t.list)), "1000001\r\n*USED* \r\n1000202\r\n");
}

// An import killed while it appends (the BBS kills a door that outlives a hang-up) and
// run again: the IDs that went in before the kill, and one of them redeemed meanwhile,
// go in no second time, and the screen says how many were in the list already.
TEST_P(E2eStock, ImportKilledAndRunAgainAddsEachIdOnce) {
    const Tier& t = GetParam();
    ASSERT_TRUE(layout(nullptr));
    std::string options = std::string("door/") + t.list;
    options.replace(options.size() - 3, 3, "cfg");
    ASSERT_TRUE(bbs.writefile(options, e2e::oneoption));
    const long count = 300000;
    std::string ids, all;
    for (long i = 0; i < count; i++) ids += std::to_string(2000000 + i) + "\r\n";
    std::filesystem::create_directories(bbs.path("ids"));
    ASSERT_TRUE(bbs.writefile("ids/sid12345.zol", ids));
    const std::string list = bbs.path(std::string("door/") + t.list);

    ASSERT_TRUE(start());
    door.send(std::string(1, t.importkey));
    ASSERT_TRUE(door.waitfor(std::string("containing ") + t.text + " codes:"));
    door.send(bbs.path("ids/sid12345.zol") + "\r");
    // Killed as soon as the first IDs are in the list.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto size = [&list] {
        std::error_code ec;
        auto n = std::filesystem::file_size(list, ec);
        return ec ? 0 : n;
    };
    while (size() < 9000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    door.signal(SIGKILL);
    ASSERT_EQ(door.waitexit(), "signal 9");
    std::string left = readfile(list);
    long kept = static_cast<long>(left.size() / 9);
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, count) << "the import ended before the kill";
    ASSERT_EQ(left, ids.substr(0, left.size())) << "the kill left a line cut short";

    // The first ID is redeemed before the import runs again: its line is the mark now.
    PtyDoor again;
    ASSERT_TRUE(start(again));
    again.send(std::string(1, t.entrykey));
    ASSERT_TRUE(again.waitfor(entryline() + " given by ZOLP? "));
    again.send("2000000\rY");
    ASSERT_TRUE(again.waitfor("Number #")) << escaped(again.output());
    again.send("1\r");
    ASSERT_TRUE(again.waitfor(hitakey));
    again.send("x");
    ASSERT_TRUE(again.waitfor(prompt));
    again.send(std::string(1, t.importkey));
    ASSERT_TRUE(again.waitfor(std::string("containing ") + t.text + " codes:"));
    again.send(bbs.path("ids/sid12345.zol") + "\r");
    ASSERT_TRUE(again.waitfor(std::to_string(count - kept) + " IDs added, 0 lines skipped, " + std::to_string(kept) +
                             " already in the list.\r\n" + hitakey, 30000))
        << escaped(again.output().substr(again.cursor()));
    again.send("x");
    ASSERT_TRUE(again.waitfor(prompt));
    again.send("Q");
    EXPECT_EQ(again.waitexit(), "exit 0");
    EXPECT_EQ(readfile(list), "*USED* \r\n" + ids.substr(9));
}

// A code list with a Ctrl-Z before its end (an editor's save, a list joined by hand):
// ID entry reads no further than the mark, so the import adds nothing and names the line.
TEST_P(E2eStock, ImportIntoAListWithACtrlZInsideAddsNothing) {
    const Tier& t = GetParam();
    const std::string list = "1000001\r\n\x1A\r\n1000002\r\n";
    ASSERT_TRUE(layout(&list));
    std::filesystem::create_directories(bbs.path("ids"));
    ASSERT_TRUE(bbs.writefile("ids/sid12345.zol", "1000201\r\n"));
    ASSERT_TRUE(start());
    door.send(std::string(1, t.importkey));
    ASSERT_TRUE(door.waitfor(std::string("containing ") + t.text + " codes:"));
    door.send(bbs.path("ids/sid12345.zol") + "\r");
    ASSERT_TRUE(door.waitfor(std::string(t.list) + " has a Ctrl-Z at line 2: no caller can redeem an ID after it. "
                             "Nothing was imported; take the Ctrl-Z out of the list, then import again.\r\r\n" + hitakey))
        << escaped(door.output());
    door.send("x");
    ASSERT_TRUE(door.waitfor(prompt));
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(readfile(bbs.path(std::string("door/") + t.list)), list);
}

INSTANTIATE_TEST_SUITE_P(Tiers, E2eStock, testing::ValuesIn(tiers),
                         [](const testing::TestParamInfo<Tier>& info) { return std::string(info.param.name); });

}  // namespace
