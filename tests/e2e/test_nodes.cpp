// Life on a multi-node BBS with real door processes on nodes 1 and 2 of one BBS: a node
// message sent with Ctrl-P from the middle of a prompt, shown by the door that starts on
// the other node; a short message for a user online on two nodes; an interrupted node;
// and the node list of Ctrl-U.
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::prompt;
using e2e::hitakey;


// Flags of a node record (the 16-bit field at offset 7 of each 15-byte record).
constexpr unsigned kInterrupt = 0x0004, kUserMsg = 0x0008, kNodeMsg = 0x0800;

// The BBS as the local tool lays it out: Jo Caller (user 1) on node 1, Another Caller
// (user 2) at the main menu of node 2, nodes 3 and 4 free.
struct TwoNodes {
    Bbs bbs;

    testing::AssertionResult layout() {
        return bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"});
    }

    std::string nodedab() const { return readfile(bbs.path("ctrl/node.dab")); }
    unsigned flags(int node) const {
        std::string b = nodedab();
        return static_cast<unsigned char>(b[(node - 1) * 15 + 7]) |
               static_cast<unsigned char>(b[(node - 1) * 15 + 8]) << 8;
    }
    testing::AssertionResult setrecord(int node, int state, int user, unsigned flags) {
        std::string b = nodedab();
        size_t at = static_cast<size_t>(node - 1) * 15;
        b[at] = static_cast<char>(state);
        b[at + 3] = static_cast<char>(user);
        b[at + 4] = 0;
        b[at + 7] = static_cast<char>(flags & 0xFF);
        b[at + 8] = static_cast<char>(flags >> 8);
        return bbs.writefile("ctrl/node.dab", b);
    }

    // A door on node n brought past its introduction.
    testing::AssertionResult start(PtyDoor& door, int node) {
        auto r = door.start(bbs.doordir(), {"15"}, "../node" + std::to_string(node) + "/");
        if (!r) return r;
        if (!(r = door.waitfor(hitakey))) return r;
        door.send("x");
        return testing::AssertionSuccess();
    }
};

TEST(E2eNodes, NodeMessageFromNode1IsShownByTheDoorOnNode2) {
    TwoNodes t;
    ASSERT_TRUE(t.layout());
    ASSERT_TRUE(t.bbs.dropfilefor(2, "Another Caller", 2));
    {
        PtyDoor one;
        ASSERT_TRUE(t.start(one, 1));
        ASSERT_TRUE(one.waitfor(prompt));
        one.send("\x10");  // in the middle of the menu prompt
        ASSERT_TRUE(one.waitfor("Node  2: Another Caller at main menu locally\r\n"));
        ASSERT_TRUE(one.waitfor("Number of node to send message to, All, or Quit [2]: "));
        one.send("2");
        ASSERT_TRUE(one.waitfor("Message: "));
        one.send("Hi %s%n%x there\r");
        ASSERT_TRUE(one.waitfor(prompt));  // the half-drawn prompt, drawn again
        EXPECT_EQ(readfile(t.bbs.path("data/msgs/n002.msg")),
                  "\a\x01_\x01w\x01hNode  1: \x01gJo Caller\x01n\x01g sent you a message:\r\n"
                  "\x01w\x01h\x01" "4Hi %s%n%x there\x01n\r\n");
        EXPECT_EQ(t.flags(2) & kNodeMsg, kNodeMsg);
        one.send("Q");
        EXPECT_EQ(one.waitexit(), "exit 0");
    }
    PtyDoor two;
    ASSERT_TRUE(t.start(two, 2));
    ASSERT_TRUE(two.waitfor("Node  1: Jo Caller sent you a message:\r\r\nHi %s%n%x there\r\r\n"));
    ASSERT_TRUE(two.waitfor(prompt));
    EXPECT_EQ(readfile(t.bbs.path("data/msgs/n002.msg")), "");
    EXPECT_EQ(t.flags(2) & kNodeMsg, 0u);
    two.send("Q");
    EXPECT_EQ(two.waitexit(), "exit 0");
}

TEST(E2eNodes, ShortMessageForAUserOnTwoNodesFlagsBoth) {
    TwoNodes t;
    ASSERT_TRUE(t.layout());
    ASSERT_TRUE(t.setrecord(3, 3, 1, 0));  // user 1, the notices' user, on node 3 as well
    PtyDoor one;
    ASSERT_TRUE(t.start(one, 1));
    ASSERT_TRUE(one.waitfor(prompt));  // the entry notice has gone to user 1 by now
    EXPECT_NE(readfile(t.bbs.path("data/msgs/0001.msg")).find("used Kivado!"), std::string::npos);
    EXPECT_EQ(t.flags(1) & kUserMsg, kUserMsg);
    EXPECT_EQ(t.flags(3) & kUserMsg, kUserMsg);
    EXPECT_EQ(t.flags(2) & kUserMsg, 0u);
    one.send("Q");
    EXPECT_EQ(one.waitexit(), "exit 0");
}

TEST(E2eNodes, InterruptedNodeEndsAtStartUpAfterItsMessages) {
    TwoNodes t;
    ASSERT_TRUE(t.layout());
    ASSERT_TRUE(t.setrecord(1, 3, 1, kInterrupt | kUserMsg));
    ASSERT_TRUE(t.bbs.writefile("data/msgs/0001.msg", "The sysop wants the node.\r\n"));
    PtyDoor one;
    ASSERT_TRUE(t.start(one, 1));
    ASSERT_TRUE(one.waitfor("The sysop wants the node."));
    EXPECT_EQ(one.waitexit(), "exit 0");
    EXPECT_EQ(one.output().find(prompt), std::string::npos) << escaped(one.output());
    EXPECT_EQ(readfile(t.bbs.path("data/msgs/0001.msg")), "");
}

TEST(E2eNodes, CtrlUListsTheActiveNodesWithTheirUsers) {
    TwoNodes t;
    ASSERT_TRUE(t.layout());
    PtyDoor one;
    ASSERT_TRUE(t.start(one, 1));
    ASSERT_TRUE(one.waitfor(prompt));
    one.send("\x15");
    ASSERT_TRUE(one.waitfor("Node  1: Jo Caller running "));
    ASSERT_TRUE(one.waitfor("Node  2: Another Caller at main menu locally\r\n"));
    ASSERT_TRUE(one.waitfor(prompt));
    EXPECT_EQ(one.output().find("Node  3:"), std::string::npos);
    one.send("Q");
    EXPECT_EQ(one.waitexit(), "exit 0");
}

// A short screen and six callers online: the list pauses after its first line, and
// Ctrl-C there ends it. No more of it comes, nor a pause without its prompt; the menu
// prompt is drawn again and takes the next key.
TEST(E2eNodes, CtrlCAtAPauseInTheNodeListEndsIt) {
    TwoNodes t;
    ASSERT_TRUE(t.bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller", "--rows", "4",
                              "--nodes", "6"}));
    for (int n = 3; n <= 6; n++) ASSERT_TRUE(t.setrecord(n, 3, 2, 0));
    PtyDoor one;
    ASSERT_TRUE(one.start(t.bbs.doordir(), {"15"}, "../node1/"));
    for (int i = 0; i < 20 && one.waitforany({hitakey, prompt}) == 0; i++) one.send("x");
    one.send("\x15");
    ASSERT_TRUE(one.waitfor("Node  1: Jo Caller running "));
    ASSERT_TRUE(one.waitfor(hitakey));
    size_t paused = one.cursor();
    one.send("\x03" "1");  // and then a key for the menu
    ASSERT_TRUE(one.waitfor("Hit <ENTER> to abort"));
    std::string after = one.output().substr(paused, one.cursor() - paused);
    EXPECT_EQ(after.find("Node  "), std::string::npos) << escaped(after);
    EXPECT_EQ(after.find(hitakey), std::string::npos) << escaped(after);
    EXPECT_EQ(after.substr(0, 2) + after.substr(after.find(prompt), prompt.size() + 1), "\r\n" + prompt + "1")
        << escaped(after);
    one.hangup();
}

}  // namespace
