// Messages between users and nodes: the file the BBS reads, by its lower-case name; the
// waiting flags in NODE.DAB; the show and the emptying at start-up, also against a
// second process that appends at the worst moment; and the Ctrl-P and Ctrl-U hot keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "fakeplatform.h"
#include "platform/files.h"
#include "platform/syscalls.h"
#include "term/keys.h"
#include "term/output.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fakeremove(); }
};

std::vector<std::string> filesin(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST_F(Messages, NewFileGetsTheBbssLowerCaseName) {
    struct Case {
        const char* name;
        const char* datadir;   // as the drop file names it
        const char* msgsdir;   // on disk
        const char* existing;  // a message file already there, or nullptr
        const char* file;      // the one file afterwards
    };
    const Case cases[] = {
        {"all lower case", "data/", "data/msgs", nullptr, "0017.msg"},
        {"upper-case directories", "DATA\\", "DATA/MSGS", nullptr, "0017.msg"},
        {"directory named in another case", "Data/", "data/msgs", nullptr, "0017.msg"},
        {"an upper-case file already there", "data/", "data/msgs", "0017.MSG", "0017.MSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("data");
        fs::remove_all("DATA");
        fs::create_directories(c.msgsdir);
        std::string before = c.existing ? "earlier\r\n" : "";
        if (c.existing) spit(std::string(c.msgsdir) + "/" + c.existing, before);
        freshcall();
        cd.datadir.set(c.datadir);
        putusermsg(17, "hello\r\n");
        EXPECT_EQ(filesin(c.msgsdir), std::vector<std::string>{c.file});
        EXPECT_EQ(slurp(std::string(c.msgsdir) + "/" + c.file), before + "hello\r\n");
        EXPECT_EQ(takeout(), "");
    }
}

// ---------------------------------------------------------------- with node records

// The flag bits of a node record, as the BBS defines them.
constexpr uint16_t kAnonymous = 0x0001, kInterrupt = 0x0004, kUserMsg = 0x0008, kNoMsgs = 0x0010,
                   kNodeMsg = 0x0800;

// A node record at its documented offsets: state, errcount, activity, usernum (2),
// bps (2), nodeflags (2), actarg (2), extdata (4).
struct Node {
    uint8_t state = 0;
    uint8_t activity = 0;
    uint16_t user = 0;
    uint16_t flags = 0;
};

std::string nodedab(const std::vector<Node>& nodes) {
    std::string b(nodes.size() * 15, '\0');
    for (size_t i = 0; i < nodes.size(); i++) {
        b[i * 15] = static_cast<char>(nodes[i].state);
        b[i * 15 + 2] = static_cast<char>(nodes[i].activity);
        b[i * 15 + 3] = static_cast<char>(nodes[i].user & 0xFF);
        b[i * 15 + 4] = static_cast<char>(nodes[i].user >> 8);
        b[i * 15 + 7] = static_cast<char>(nodes[i].flags & 0xFF);
        b[i * 15 + 8] = static_cast<char>(nodes[i].flags >> 8);
    }
    return b;
}

uint16_t flagsof(int node) {
    std::string b = slurp("ctrl/node.dab");
    return static_cast<uint16_t>(static_cast<uint8_t>(b[(node - 1) * 15 + 7]) |
                                 static_cast<uint8_t>(b[(node - 1) * 15 + 8]) << 8);
}

std::string namedat(const std::vector<std::string>& names) {
    std::string b;
    for (const std::string& n : names) b += n + std::string(25 - n.size(), '\x03') + "\r\n";
    return b;
}

// The caller Jo (user 1) on node 1 of four; Ann (user 2) on node 2 at the main menu.
class NodeMessages : public Messages {
protected:
    void SetUp() override {
        Messages::SetUp();
        fs::create_directories("ctrl");
        fs::create_directories("data/msgs");
        fs::create_directories("data/user");
        spit("data/user/name.dat", namedat({"Jo Caller", "Ann Other", "Bo Third", "Cy Fourth"}));
        call({{3, 8, 1, 0}, {3, 0, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    }
    void TearDown() override {
        fileclose(cd.nodehandle);
        Messages::TearDown();
    }
    void call(const std::vector<Node>& nodes, uint8_t level = 50) {
        if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
        freshcall(0, 0);
        spit("ctrl/node.dab", nodedab(nodes));
        cd.nodehandle = fileopen("ctrl/node.dab", FA_RDWR, Share::DenyNone, nullptr);
        cd.nodecount = static_cast<uint8_t>(nodes.size());
        cd.thisnode = 1;
        cd.callernum = 1;
        cd.seclevel = level;
        cd.namefieldlen = 25;
        cd.datadir.set("data/");
        cd.callername.set("Jo Caller");
    }
};

TEST_F(NodeMessages, ShortMessageFlagsEveryNodeTheUserIsOn) {
    call({{3, 0, 2, 0}, {0, 0, 2, 0}, {4, 0, 2, 0}, {3, 0, 3, 0}, {3, 0, 2, kNodeMsg}});
    putusermsg(2, "hi\r\n");
    // In use (3) or hidden (4) with user 2: flagged; free, or another user: not.
    EXPECT_EQ(flagsof(1), kUserMsg);
    EXPECT_EQ(flagsof(2), 0);
    EXPECT_EQ(flagsof(3), kUserMsg);
    EXPECT_EQ(flagsof(4), 0);
    EXPECT_EQ(flagsof(5), kNodeMsg | kUserMsg);
    EXPECT_EQ(slurp("data/msgs/0002.msg"), "hi\r\n");
}

TEST_F(NodeMessages, SyncnodeShowsUserThenNodeMessagesThenEndsAnInterruptedNode) {
    call({{3, 0, 1, kUserMsg | kNodeMsg | kInterrupt}, {3, 0, 2, 0}});
    spit("data/msgs/0001.msg", "for the user\r\n");
    spit("data/msgs/n001.msg", "for the node\r\n");
    EXPECT_EQ(runs(syncnode), 0);
    EXPECT_EQ(takeout(), "\r\nfor the user\r\r\nfor the node\r\r\n");  // each LF shown as CR LF
    EXPECT_EQ(fake.err, "");  // the sysop interrupted it: nothing for the BBS's log
    EXPECT_EQ(slurp("data/msgs/0001.msg"), "");
    EXPECT_EQ(slurp("data/msgs/n001.msg"), "");
    EXPECT_EQ(flagsof(1), kInterrupt);
    EXPECT_EQ(flagsof(2), 0);
}

TEST_F(NodeMessages, NothingWaitingOpensNothing) {
    call({{3, 0, 1, kUserMsg}});
    spit("data/msgs/0001.msg", "");
    EXPECT_EQ(runs(syncnode), -1);
    EXPECT_EQ(takeout(), "");
    EXPECT_EQ(flagsof(1), kUserMsg);  // a flag without a message: left for the BBS
}

// Another node appends to the caller's message file the moment the door lets the file
// go after showing it: that message must stay flagged for the next look.
pid_t appender = -1;
int (*passclose)(int);
int closethenappend(int fd) {
    bool msgfile = fdnamed(fd, "0001.msg") && appender < 0;
    int r = passclose(fd);
    if (msgfile) {
        appender = fork();
        if (appender == 0) {
            // A second process with NODE.DAB open on its own, as on another node.
            sys.close = passclose;
            cd.nodehandle = fileopen("ctrl/node.dab", FA_RDWR, Share::DenyNone, nullptr);
            putusermsg(1, "late\r\n");
            _exit(0);
        }
        waitpid(appender, nullptr, 0);
    }
    return r;
}

TEST_F(NodeMessages, MessageAppendedAsTheFileIsEmptiedKeepsItsFlag) {
    call({{3, 0, 1, kUserMsg}});
    spit("data/msgs/0001.msg", "first\r\n");
    appender = -1;
    passclose = sys.close;
    sys.close = closethenappend;
    EXPECT_EQ(runs(syncnode), -1);
    sys.close = passclose;
    ASSERT_GT(appender, 0);
    EXPECT_EQ(takeout(), "\r\nfirst\r\r\n");
    EXPECT_EQ(slurp("data/msgs/0001.msg"), "late\r\n");
    EXPECT_EQ(flagsof(1), kUserMsg);
}

// ---------------------------------------------------------------- Ctrl-P and Ctrl-U

const std::string kList = "\r\nNode  2: Ann Other at main menu locally\r\n";
const std::string kAsk = "\r\nNumber of node to send message to, All, or Quit [2]: ";

std::string nodemsg(const std::string& from, const std::string& text, bool all = false) {
    return ctla("\a^A_^Aw^AhNode  1: ^Ag" + from + "^An^Ag sent " + (all ? "all nodes" : "you") +
                " a message:\r\n^Aw^Ah^A4" + text + "^An\r\n");
}

TEST_F(NodeMessages, CtrlPSendsALineToANode) {
    struct Case {
        const char* name;
        std::vector<Node> nodes;
        uint8_t level;
        std::string typed;     // after Ctrl-P
        int to;                // the node whose file gets the message, or 0
        std::string text;      // the message's line
        std::string from;
        std::string tail;      // what the dialogue shows after the node prompt
    };
    const std::vector<Node> two = {{3, 8, 1, 0}, {3, 0, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    std::vector<Node> twelve = two;
    twelve.resize(12);
    const Case cases[] = {
        {"Enter takes the default", two, 50, "\rhello\r", 2, "hello", "Jo Caller", ""},
        {"a number", two, 50, "2hello\r", 2, "hello", "Jo Caller", ""},
        {"the text is data, never a format", two, 50, "2%s%n%x\r", 2, "%s%n%x", "Jo Caller", ""},
        {"Q ends it", two, 50, "Q", 0, "", "", "Q\r\n"},
        {"nothing typed", two, 50, "2\r", 0, "", "", ""},
        {"a free node", two, 50, "3", 0, "", "", "3\r\n\r\r\nNode 3 is not in use.\r\r\n"},
        {"one's own node", two, 90, "1", 0, "", "", "1\r\n\r\r\nThere's no need to send a message to yourself.\r\r\n"},
        {"a node that takes no messages", {{3, 8, 1, 0}, {3, 0, 2, kNoMsgs}}, 50, "2", 0, "", "",
         "2\r\n\r\r\nDon't bug Ann Other.\r\r\n"},
        {"... and is anonymous", {{3, 8, 1, 0}, {3, 0, 2, kNoMsgs | kAnonymous}}, 50, "2", 0, "", "",
         "2\r\n\r\r\nDon't bug UNKNOWN USER.\r\r\n"},
        {"sent from an anonymous node", {{3, 8, 1, kAnonymous}, {3, 0, 2, 0}}, 50, "2hi\r", 2, "hi",
         "UNKNOWN USER", ""},
        // 0x7F, most terminals' Backspace, rubs out the 1 of a two-digit node number
        {"0x7F rubs out a digit", twelve, 50, "1\x7f" "2hi\r", 2, "hi", "Jo Caller", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.nodes, c.level);
        fs::remove("data/msgs/n002.msg");
        keys("\x10" + c.typed + "x");
        EXPECT_EQ(waitkey(0), 'x');
        std::string out = takeout();
        if (c.to) {
            EXPECT_EQ(slurp("data/msgs/n00" + std::to_string(c.to) + ".msg"), nodemsg(c.from, c.text));
            EXPECT_EQ(flagsof(c.to), c.nodes[c.to - 1].flags | kNodeMsg);
        } else {
            EXPECT_FALSE(fs::exists("data/msgs/n002.msg"));
            if (!c.tail.empty()) {
                EXPECT_NE(out.find(kAsk.substr(0, kAsk.size() - 5)), std::string::npos) << out;
                EXPECT_NE(out.find(c.tail), std::string::npos) << ::testing::PrintToString(out);
            }
        }
        EXPECT_EQ(cd.innodemsg, 0);
    }
}

TEST_F(NodeMessages, CtrlPToAllSkipsThisNodeHiddenNodesAndNodesThatTakeNone) {
    const std::vector<Node> nodes = {
        {3, 8, 1, 0}, {3, 0, 2, 0}, {4, 0, 3, 0}, {3, 0, 4, kNoMsgs}, {0, 0, 0, 0}};
    struct Case {
        uint8_t level;
        std::vector<int> get;  // the nodes that get it
    };
    const Case cases[] = {{50, {2}}, {90, {2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        call(nodes, c.level);
        for (int n = 1; n <= 5; n++) fs::remove("data/msgs/n00" + std::to_string(n) + ".msg");
        keys("\x10" "Aall of you\rx");
        EXPECT_EQ(waitkey(0), 'x');
        takeout();
        for (int n = 1; n <= 5; n++) {
            bool gets = std::find(c.get.begin(), c.get.end(), n) != c.get.end();
            EXPECT_EQ(slurp("data/msgs/n00" + std::to_string(n) + ".msg"), gets ? nodemsg("Jo Caller", "all of you", true) : "")
                << "node " << n;
        }
    }
}

// Ctrl-C at a page pause in the list ends the list, and the node message with it;
// the wait the hot key came in goes on, and its next key is the caller's own.
TEST_F(NodeMessages, CtrlCAtAPauseInTheListEndsIt) {
    struct Case {
        const char* name;
        std::string hotkey;
        std::string before;  // what comes before the pause: the action's first lines
    };
    const Case cases[] = {
        {"Ctrl-U", "\x15", "\r\n\r\nNode  1: Jo Caller at external program menu locally\r\n"},
        {"Ctrl-P", "\x10", "\r\n\r\nNode  2: Ann Other at main menu locally\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Node> nodes = {{3, 8, 1, 0}};
        for (uint16_t n = 2; n <= 9; n++) nodes.push_back({3, 0, static_cast<uint16_t>(n % 2 + 2), 0});
        call(nodes);
        cd.screenrows = 4;  // a pause after every three lines
        sendstr("Enter your choice : ");
        keys(c.hotkey + "\x03" "x");
        int r = 0;
        EXPECT_EQ(runs([&] { r = waitkey(0); }), -1);
        EXPECT_EQ(r, 'x');
        EXPECT_FALSE(cd.aborted);
        // The prompt stays where Ctrl-C left it, and the half line is drawn again.
        EXPECT_EQ(takeout(), "Enter your choice : " + c.before + "[Hit a key] \r\nEnter your choice : ");
        EXPECT_FALSE(fs::exists("data/msgs/n002.msg"));
    }
}

TEST_F(NodeMessages, HotKeysRedrawTheHalfDrawnLine) {
    sendstr("Enter your choice : ");
    takeout();
    keys("\x15" "x");
    EXPECT_EQ(waitkey(0), 'x');
    std::string out = takeout();
    // The line ended, this node and the other listed by name, then the line again.
    EXPECT_EQ(out, "\r\n\r\nNode  1: Jo Caller at external program menu locally\r\n"
                   "Node  2: Ann Other at main menu locally\r\n\r\nEnter your choice : ");
    keys("\x10" "Q" "x");
    EXPECT_EQ(waitkey(0), 'x');
    out = takeout();
    const std::string tail = "[2]: Q\r\n\r\nEnter your choice : ";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << ::testing::PrintToString(out);
}

}  // namespace
