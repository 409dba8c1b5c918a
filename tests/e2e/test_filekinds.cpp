// Files of the wrong kind, on the real door: a file the door reads or writes is a
// directory, a symbolic link to nowhere, or a link to /dev/full (where every write
// fails), and the door is driven down the road that uses it. It must refuse with its
// message, or pass the file by where a missing one is allowed, and end the normal way:
// never hang, crash, damage another file or report a success that did not happen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "ptyharness.h"
#include "roads.h"

namespace {

namespace fs = std::filesystem;
using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::thisyear;

enum Kind { Directory, Dangling, DevFull, Fifo };
const char* const kindnames[] = {"Directory", "DanglingLink", "LinkToDevFull", "Fifo"};

enum Road { Quit, Redeem, Invalid };

enum Outcome {
    Untouched,         // no ID taken: the code list as it was, nothing counted, no account change
    Redeemed,          // the ID marked, the sale counted, MODUSER.DAT written whole
    RedeemedNoChange,  // the ID marked, no MODUSER.DAT: logged [NO OPTION], no sale counted
    RedeemedNoCount,   // the ID marked, MODUSER.DAT written, profit2.dat not usable
};

struct KindRow {
    const char* name;
    const char* file;  // relative to the BBS root
    std::vector<Kind> kinds;
    Road road;
    std::vector<std::string> shown;  // what the caller sees, in this order
    std::string absent;              // what the caller must not see ("" for nothing)
    Outcome outcome;
    const char* ending = "exit 0";
    std::string moduserhead = "1234\r\n70\r\n\r\nA\r\n";  // the option file's account change
    int msgflags = 0;  // flags set on node 1 beforehand, so that start-up reads its messages
};

struct Case {
    const KindRow* row;
    Kind kind;
};

const std::vector<Kind> all = {Directory, Dangling, DevFull, Fifo};
const std::string moderr = "Error opening ../node1/MODUSER.DAT for write";
constexpr int kUserMsg = 0x0008, kNodeMsg = 0x0800;

const KindRow rows[] = {
    {"Config", "door/kivado.cfg", all, Quit, {"Can't ntopen kivado.cfg. Aborting."}, "Enter your choice", Untouched},
    // A tier's option file that is no file: the tier has none, kivado.cfg serves.
    {"OptionFile", "door/10$code.cfg", all, Redeem, {"Thanks for supporting"}, "", Redeemed, "exit 0",
     "0\r\n60\r\n\r\nS\r\n"},
    // A code list that is no file: the tier is not offered.
    {"CodeList", "door/10$code.dat", all, Quit, {"Enter your choice : "}, "1 Enter $10 Subscription ID", Untouched},
    {"UsedList", "door/10$used.dat", all, Redeem, {"Can't ntopen 10$used.dat. Aborting.", "Enter your choice : "},
     "Thanks for supporting", Untouched},
    // profit2.dat cannot be created at start-up nor opened for the sale; the caller
    // still gets the account change.
    {"ProfitFile", "door/profit2.dat", all, Redeem,
     {"Can't nopen profit2.dat. Aborting.", "Can't nopen profit2.dat. Aborting.", "Thanks for supporting"}, "",
     RedeemedNoCount},
    {"ActivityLog", "door/activity.log", all, Quit,
     {"Can't ntopen activity.log. Aborting.", "Enter your choice : ", "Can't ntopen activity.log. Aborting."}, "",
     Untouched},
    // The judgement of an ID that is not valid cannot be recorded: the door ends.
    {"ValidationLog", "door/zolp_log.txt", all, Invalid, {"Can't ntopen zolp_log.txt. Aborting."},
     "You entered an invalid", Untouched},
    {"TestDriveList", "door/testdrv.dat", all, Quit, {"Enter your choice : "}, "T Test Drive", Untouched},
    {"IntroScreen", "door/intro.zol", all, Quit, {"File not Found: INTRO.ZOL", "Enter your choice : "}, "",
     Untouched},
    {"DropFile", "node1/XTRN.DAT", all, Quit, {"Can't open ../node1/XTRN.DAT"}, "[Hit a key]", Untouched, "exit 1"},
    {"NodeFile", "ctrl/node.dab", all, Quit, {"Error opening ", "NODE.DAB"}, "[Hit a key]", Untouched, "exit 1"},
    {"NameFile", "data/user/name.dat", all, Quit, {"Error opening ", "NAME.DAT"}, "[Hit a key]", Untouched, "exit 1"},
    // The sysop's message file, flagged as waiting: nothing to show, and the door's own
    // notice cannot go in.
    {"UserMessages", "data/msgs/0001.msg", all, Quit,
     {"Error opening/creating ", "0001.msg for creat/append access", "Enter your choice : "}, "", Untouched,
     "exit 0", "", kUserMsg},
    // The node's message file, flagged as waiting: nothing to show.
    {"NodeMessages", "data/msgs/n001.msg", all, Quit, {"Enter your choice : "}, "Couldn't", Untouched, "exit 0", "",
     kNodeMsg},
    // MODUSER.DAT a directory: the change cannot be put in its place and is reported.
    {"AccountChangeDirectory", "node1/MODUSER.DAT", {Directory}, Redeem, {moderr}, "", RedeemedNoChange},
    // A link in its place is replaced by the whole change, as any old file would be.
    {"AccountChangeLink", "node1/MODUSER.DAT", {Dangling, DevFull}, Redeem, {"Thanks for supporting"}, moderr,
     Redeemed},
    {"AccountChangeAside", "node1/MODUSER.TMP", all, Redeem, {moderr}, "", RedeemedNoChange},
};

std::vector<Case> cases() {
    std::vector<Case> v;
    for (const KindRow& r : rows)
        for (Kind k : r.kinds) v.push_back({&r, k});
    return v;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.row->name << kindnames[c.kind]; }

// The file in place of `path`: a directory (with a file in it), a link to a path whose
// directory does not exist, a link to /dev/full, or a named pipe that nobody opens at
// the other end (an open of it that waits would wait for ever).
testing::AssertionResult makekind(const Bbs& bbs, const std::string& relative, Kind kind) {
    std::string path = bbs.path(relative);
    std::error_code ec;
    fs::remove(path, ec);
    if (kind == Directory) {
        fs::create_directory(path, ec);
        if (!ec) std::ofstream(path + "/inside") << "x";
    } else if (kind == Fifo) {
        if (mkfifo(path.c_str(), 0644) != 0) return testing::AssertionFailure() << "mkfifo " << path;
    } else {
        fs::create_symlink(kind == Dangling ? bbs.path("gone/nowhere") : "/dev/full", path, ec);
    }
    if (ec) return testing::AssertionFailure() << "cannot make " << path << ": " << ec.message();
    return testing::AssertionSuccess();
}

class E2eFileKinds : public testing::TestWithParam<Case> {};

TEST_P(E2eFileKinds, RefusedOrPassedByAndTheDoorEndsItsWay) {
    const KindRow& row = *GetParam().row;
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"}));
    const std::string codes = "1000001\r\n1000002\r\n";
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", codes));
    ASSERT_TRUE(bbs.writefile("door/10$code.cfg", e2e::oneoption));
    ASSERT_TRUE(bbs.writefile("door/profit2.dat", ProfitBytes::fresh(thisyear(), 1000000).bytes));
    if (row.msgflags) {
        std::string nodes = readfile(bbs.path("ctrl/node.dab"));
        ASSERT_GE(nodes.size(), 15u);
        nodes[7] = static_cast<char>(nodes[7] | (row.msgflags & 0xFF));
        nodes[8] = static_cast<char>(nodes[8] | (row.msgflags >> 8));
        ASSERT_TRUE(bbs.writefile("ctrl/node.dab", nodes));
    }
    ASSERT_TRUE(makekind(bbs, row.file, GetParam().kind));

    e2e::Script script;
    if (row.road != Quit) script.menukeys = {"1"};
    if (row.road == Invalid) script.id = "7777777";
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
    EXPECT_EQ(e2e::drive(door, script), row.ending) << escaped(door.output());
    termios after{};
    ASSERT_TRUE(door.modes(after));
    EXPECT_EQ(e2e::flagwords(after), e2e::flagwords(door.before()));

    const std::string& out = door.output();
    size_t at = 0;
    for (const std::string& text : row.shown) {
        size_t found = out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << escaped(text) << "\" not shown after byte " << at << ":\n"
                                            << escaped(out.substr(at));
        at = found + text.size();
    }
    if (!row.absent.empty()) {
        EXPECT_EQ(out.find(row.absent), std::string::npos) << escaped(out);
    }

    // The file of the wrong kind is as it was, unless the door rightly replaced it.
    std::string target = bbs.path(row.file);
    if (row.outcome != Redeemed || std::string(row.file) != "node1/MODUSER.DAT") {
        fs::file_status st = fs::symlink_status(target);
        Kind k = GetParam().kind;
        EXPECT_EQ(st.type(), k == Directory ? fs::file_type::directory
                             : k == Fifo    ? fs::file_type::fifo
                                            : fs::file_type::symlink);
    }
    EXPECT_FALSE(fs::exists(bbs.path("gone")));

    // Every other shared file whole: the code list as it was or exactly marked, the
    // sale counted once or not at all (not for a caller left unserved), the account
    // change whole or not there.
    bool taken = row.outcome != Untouched;
    if (std::string(row.file) != "door/10$code.dat") {
        EXPECT_EQ(readfile(bbs.path("door/10$code.dat")), taken ? "1000001\r\n*USED* \r\n" : codes);
    }
    if (std::string(row.file) != "door/profit2.dat") {
        ProfitBytes profit;
        profit.bytes = readfile(bbs.path("door/profit2.dat"));
        ASSERT_EQ(profit.bytes.size(), ProfitBytes::size);
        EXPECT_EQ(profit.integer(ProfitBytes::count(1), 4), taken && row.outcome != RedeemedNoChange ? 1 : 0);
    }
    std::string moduser = bbs.path("node1/MODUSER.DAT");
    if (row.outcome == Redeemed || row.outcome == RedeemedNoCount) {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(moduser)));
        std::string change = readfile(moduser);
        EXPECT_EQ(change.rfind(row.moduserhead, 0), 0u) << escaped(change);
        size_t lf = 0;
        for (char c : change) lf += c == '\n';
        EXPECT_EQ(lf, 17u) << escaped(change);
    } else {
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(moduser)));
    }
    if (std::string(row.file) != "node1/MODUSER.TMP") {
        EXPECT_FALSE(fs::exists(fs::symlink_status(bbs.path("node1/MODUSER.TMP"))));
    }
    if (row.msgflags == kNodeMsg) {
        std::string nodes = readfile(bbs.path("ctrl/node.dab"));
        EXPECT_EQ(nodes[8] & 0x08, 0) << "the node-message flag stayed on";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, E2eFileKinds, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.row->name) + kindnames[info.param.kind];
                         });

}  // namespace
