// NODE.DAB records and node status: the one-line status text for callers and sysops,
// the locked read against a real second process holding the record, the flag change
// that touches nothing else, and the list of active nodes with its default node.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "bbs/nodes.h"
#include "fakeplatform.h"
#include "platform/files.h"
#include "platform/syscalls.h"
#include "testfiles.h"

namespace {

// With 89 and 90 the tests sit on both sides of the sysop boundary, so a comparison off by one
// changes an expected line: a node in state 4 reads "Waiting for call" at 89, but shows its user
// and [Q] at 90.
constexpr uint8_t BELOW = 89;  // the highest level below sysop
constexpr uint8_t SYSOP = 90;
// The tests' own reads, writes and lock probes use this spelling, while opennodes opens the same
// file as ctrl\NODE.DAB, so fileopen has to resolve the backslash and the upper case.
const char* const NODEDAB = "ctrl/node.dab";

// The range constructor keeps zero bytes, which node records are full of; going through a C string
// would cut the comparison with slurp short.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Users 1 to 3 of the name file, and the BBS's control directory with NODE.DAB.
class Nodes : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The call is reset before the cd fields below are filled in. A test that calls freshcall
        // again has to set datadir and namefieldlen again too, as StatusLineColours does.
        freshcall(0, 0);  // no ANSI, no paging: the bytes are the text
        std::filesystem::create_directories("data/user");
        std::filesystem::create_directories("ctrl");
        // The width of 25 must agree with namefieldlen below. The third name consists of printf
        // directives, so a name used as a format string would not come out as it stands.
        spit("data/user/name.dat", namefile(25, {"Alice", "Bob Smith", "%s%n"}));
        cd.datadir.set("data\\");
        cd.namefieldlen = 25;
    }
    void TearDown() override {
        closenodes();
        fakeremove();
    }
    // Writes a whole new NODE.DAB and opens it, closing the previous handle first so that a loop
    // can call it once per case. The ASSERT leaves only this helper when it fails; the calling
    // test goes on.
    void opennodes(const Bytes& file) {
        closenodes();
        spit(NODEDAB, str(file));
        cd.nodehandle = fileopen("ctrl\\NODE.DAB", FA_RDWR, Share::DenyNone, nullptr);
        ASSERT_GE(cd.nodehandle, 0);
    }
    void closenodes() {
        if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
        // A negative handle means no open file, so closing twice does nothing and TearDown may run
        // after a test that has closed its file or never opened one.
        cd.nodehandle = -1;
    }
};

void setprogs(const std::vector<std::string>& names) {
    // The old names are freed while progcount and prognames still describe them; the new count and
    // array replace them afterwards. Program numbers in a record start at 1, so actarg 1 means
    // prognames[0].
    freeprognames();
    cd.progcount = static_cast<uint16_t>(names.size());
    cd.prognames = new char*[names.size()];
    for (size_t k = 0; k < names.size(); k++) {
        // One byte more than the name for the NUL that strcpy writes, so an empty name still gets
        // a valid one-byte string.
        cd.prognames[k] = new char[names[k].size() + 1];
        std::strcpy(cd.prognames[k], names[k].c_str());
    }
}

// Records for the table: user 1 (Alice) unless said otherwise.
NodeRecord state(uint8_t s, uint16_t bps = 0, uint16_t actarg = 0) {
    // The values are in record order: state, errcount, activity, usernum, bps, nodeflags, actarg,
    // extdata. This helper takes bps before actarg, whereas act takes them the other way round.
    return {s, 0, 0, 1, bps, 0, actarg, 0};
}
// State 3 is a node in use, the state in which the activity is shown. In act(11, 5, 9600) the 5 is
// the activity's argument and 9600 the rate.
NodeRecord act(uint8_t activity, uint16_t actarg = 0, uint16_t bps = 0) {
    return {3, 0, activity, 1, bps, 0, actarg, 0};
}
// The word is a set of bits, and letters come out in a fixed order. 0x083A is 0x0800 + 0x0020 +
// 0x0010 + 0x0008 + 0x0002, giving M, A, P, M and L, shown as (ALMP): the two message bits share
// one M.
NodeRecord flags(uint16_t f, uint8_t s = 3, uint8_t errs = 0) { return {s, errs, 0, 1, 0, f, 0, 0}; }
NodeRecord user(uint16_t u) { return {3, 0, 0, u, 0, 0, 0, 0}; }

TEST_F(Nodes, StatusLine) {
    setprogs({"Tetris", ""});
    cd.sysopname.set("Sam Sysop");
    cd.chatname.set("Guru");
    struct Case {
        uint8_t level;
        NodeRecord r;
        std::string text;  // between "Node  2: " and the line end
        uint8_t n = 2;
    };
    const std::string atmenu = "Alice at main menu locally";
    const Case cases[] = {
        // Node states.
        {BELOW, state(0), "Waiting for call"},
        {BELOW, state(1), "At logon prompt"},
        {BELOW, state(2), "New user applying for access Locally"},
        {BELOW, state(2, 2400), "New user applying for access at 2400bps"},
        {BELOW, state(2, 0xFFFF), "New user applying for access via telnet"},
        {BELOW, state(2, 0xFFFE), "New user applying for access via rlogin"},
        {BELOW, state(2, 0xFFFD), "New user applying for access via SSH"},
        {BELOW, state(2, 0xFFFC), "New user applying for access at 65532bps"},
        {BELOW, state(3), atmenu},
        {BELOW, state(4), "Waiting for call"},
        {SYSOP, state(4), atmenu + " [Q]"},
        {BELOW, state(5), "Offline"},
        {BELOW, state(6), "Networking"},
        {BELOW, state(7), "Waiting for all nodes to become inactive"},
        {BELOW, state(8), "Running external event"},
        {BELOW, state(9, 0, 3), "Waiting for node 3 to finish external event"},
        {BELOW, state(10), ""},
        {SYSOP, state(255), ""},
        {BELOW, state(0), "Waiting for call", 12},
        // Activities.
        {BELOW, act(1), "Alice reading messages locally"},
        {BELOW, act(2), "Alice reading mail locally"},
        {BELOW, act(3), "Alice sending mail locally"},
        {BELOW, act(4), "Alice reading text files locally"},
        {BELOW, act(5), "Alice reading sent mail locally"},
        {BELOW, act(6), "Alice posting message locally"},
        {BELOW, act(7), "Alice posting auto-message locally"},
        {BELOW, act(8, 0), "Alice at external program menu locally"},
        {BELOW, act(8, 1), "Alice running Tetris locally"},
        {BELOW, act(8, 2), "Alice running external program locally"},  // empty entry
        {BELOW, act(8, 3), "Alice running external program locally"},  // no such entry
        {BELOW, act(9), "Alice changing defaults locally"},
        {BELOW, act(10), "Alice at transfer menu locally"},
        {BELOW, act(11, 750), "Alice downloading locally ETA 12:30 pm"},
        {BELOW, act(11, 810), "Alice downloading locally ETA 01:30 pm"},
        {BELOW, act(11, 30), "Alice downloading locally ETA 12:30 am"},
        {BELOW, act(11, 690), "Alice downloading locally ETA 11:30 am"},
        {BELOW, act(11, 1439, 0xFFFF), "Alice downloading via telnet ETA 11:59 pm"},
        {BELOW, act(11, 5, 9600), "Alice downloading at 9600bps ETA 12:05 am"},
        {BELOW, act(12), "Alice uploading locally"},
        {BELOW, act(13), "Alice transferring bidirectional locally"},
        {BELOW, act(14), "Alice listing files locally"},
        {BELOW, act(15), "Alice logging on locally"},
        {BELOW, act(16), "Alice in local chat with Sam Sysop locally"},
        {BELOW, act(17, 0), "Alice in multinode global chat channel locally"},
        {BELOW, act(17, 5), "Alice in multinode chat channel 5 locally"},
        {BELOW, act(17, 0x0105), "Alice in multinode chat channel 5* locally"},
        {BELOW, act(17, 0x1007), "Alice in multinode chat channel 7* locally"},
        {BELOW, act(17, 0xE0FF), "Alice in multinode chat channel 255 locally"},
        {BELOW, act(18), "Alice chatting with Guru locally"},
        {BELOW, act(19), "Alice in chat section locally"},
        {BELOW, act(20), "Alice performing sysop activities locally"},
        {BELOW, act(21), "Alice transferring QWK packet locally"},
        {BELOW, act(22, 4), "Alice in private chat with node 4 locally"},
        {BELOW, act(23, 4), "Alice paging node 4 for private chat locally"},
        {BELOW, act(24, 2), "Alice retrieving from device #2 locally"},
        {BELOW, act(25), "Alice 25 locally"},
        {BELOW, act(255), "Alice 255 locally"},
        // Rates of a node in use.
        {BELOW, act(0, 0, 14400), "Alice at main menu at 14400bps"},
        {BELOW, act(0, 0, 0xFFFF), "Alice at main menu via telnet"},
        {BELOW, act(0, 0, 0xFFFE), "Alice at main menu via rlogin"},
        {BELOW, act(0, 0, 0xFFFD), "Alice at main menu via SSH"},
        {BELOW, act(0, 0, 0xFFFC), "Alice at main menu at 65532bps"},
        // Flag letters anyone sees, as the BBS's own node list shows them.
        {BELOW, flags(0x0002), atmenu + " (L)"},
        {BELOW, flags(0x0008), atmenu + " (M)"},
        {BELOW, flags(0x0800), atmenu + " (N)"},
        {BELOW, flags(0x0808), atmenu + " (MN)"},
        {BELOW, flags(0x0010), atmenu + " (P)"},
        {BELOW, flags(0x0020), atmenu + " (A)"},
        {BELOW, flags(0x083A), atmenu + " (ALMNP)"},
        {SYSOP, flags(0x083A), atmenu + " (ALMNP)"},
        {BELOW, flags(0x0808, 4), "Waiting for call (MN)"},
        // Letters for sysops only; the anonymous user is unknown to everybody else.
        {BELOW, flags(0x03C5), "UNKNOWN USER at main menu locally"},
        {BELOW, flags(0x0001, 4), "Waiting for call"},
        {SYSOP, flags(0x0001), atmenu + " [A]"},
        {SYSOP, flags(0x0001, 4), atmenu + " [AQ]"},
        {SYSOP, flags(0x0004), atmenu + " [I]"},
        {SYSOP, flags(0x0080), atmenu + " [R]"},
        {SYSOP, flags(0x0040), atmenu + " [U]"},
        {SYSOP, flags(0x0100), atmenu + " [E]"},
        {SYSOP, flags(0x0200), atmenu + " [D]"},
        {SYSOP, flags(0x03C5), atmenu + " [AIRUED]"},
        {SYSOP, flags(0x0FFF, 4), atmenu + " (ALMNP) [AIRUQED]"},
        {BELOW, flags(0x0400), atmenu},
        {SYSOP, flags(0x0400), atmenu},
        // Error counts, for sysops.
        {SYSOP, flags(0, 3, 1), atmenu + " 1 error"},
        {SYSOP, flags(0, 3, 3), atmenu + " 3 errors"},
        {SYSOP, flags(0, 0, 255), "Waiting for call 255 errors"},
        {SYSOP, flags(0x0809, 3, 1), atmenu + " (MN) [A] 1 error"},
        {BELOW, flags(0, 3, 3), atmenu},
        // Names are text, whatever they hold.
        {BELOW, user(2), "Bob Smith at main menu locally"},
        {BELOW, user(3), "%s%n at main menu locally"},
        {BELOW, user(0), "\ausername: called with zero usernumber\r\r\nUNKNOWN USER at main menu locally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cd.seclevel = c.level;
        shownode(c.n, c.r);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "Node %2d: ", c.n);
        EXPECT_EQ(takeout(), prefix + c.text + "\r\n");
    }
}

TEST_F(Nodes, StatusLineColours) {
    // A nonzero first argument turns colour on, unlike the call in SetUp. It also resets the call,
    // hence the settings repeated below.
    freshcall(3, 0);
    cd.datadir.set("data\\");
    cd.namefieldlen = 25;
    cd.seclevel = SYSOP;
    struct Case {
        NodeRecord r;
        std::string line;
    };
    // Going from bright to normal needs a full reset and the colour again, ESC[0m ESC[32m. Going
    // from 2 to 0x8C only adds blink (0x80) and bright (0x08) and changes green to red, so ESC[5m,
    // ESC[1m and ESC[31m follow without a reset.
    const Case cases[] = {
        // 15 for the prefix, 10 for "New user" in 2's text, 0x8C for the errors.
        {{2, 2, 0, 1, 0, 0, 0, 0},
         "\x1b[1mNode  2: \x1b[0m\x1b[32m\x1b[1mNew user\x1b[0m\x1b[32m applying for access "
         "Locally\x1b[5m\x1b[1m\x1b[31m 2 errors\r\n"},
        {{3, 0, 0, 2, 0, 0x0008, 0, 0},
         "\x1b[1mNode  2: \x1b[0m\x1b[32m\x1b[1mBob Smith\x1b[0m\x1b[32m at main menu locally (M)\r\n"},
    };
    for (const Case& c : cases) {
        // A line leaves its last colour set, 0x8C after the first row. Starting from 7 again keeps
        // the escapes of the next row independent of the row before.
        cd.curattr = 7;
        shownode(2, c.r);
        EXPECT_EQ(takeout(), c.line);
    }
}

// 256 records, each field different from record to record and every byte of a field
// different, so a wrong offset, width or byte order reads something else.
NodeFields sample(int i) {
    // For i = 2 this gives state 2, errcount 253, activity 1, user 0x1202, rate 0xA00E, flags
    // 0x0802, argument 0x3402 and extdata 0x89ABCD02. The flags contain 0x0800 in every record, so
    // clearing NF_NODEMSG would show in the file.
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 3 + 1),
            static_cast<uint16_t>(0x1200 + i), static_cast<uint16_t>(0xA000 + i * 7),
            static_cast<uint16_t>(0x0800 | i), static_cast<uint16_t>(0x3400 + i),
            0x89ABCD00u + static_cast<uint32_t>(i)};
}

// Record i belongs to node i + 1 and there is no header, so sample(2) is what node 3 must read.
Bytes samplefile(int records) {
    Bytes file;
    for (int i = 0; i < records; i++) {
        Bytes r = nodebytes(sample(i));
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}

// These are EXPECTs, so one run reports every field that differs; the caller's SCOPED_TRACE tells
// which record it was.
void expectfields(const NodeRecord& r, const NodeFields& f) {
    EXPECT_EQ(r.state, f.state);
    EXPECT_EQ(r.errcount, f.errcount);
    EXPECT_EQ(r.activity, f.activity);
    EXPECT_EQ(r.usernum, f.usernum);
    EXPECT_EQ(r.bps, f.bps);
    EXPECT_EQ(r.nodeflags, f.flags);
    EXPECT_EQ(r.actarg, f.actarg);
    EXPECT_EQ(r.extdata, f.extdata);
}

// Node n at ((n - 1) mod 256) * 15; a locked read holds exactly those 15 bytes until the
// write lets them go.
TEST_F(Nodes, RecordPlacesAndTheirLocks) {
    // All 256 records are needed because node 0 wraps round: (0 - 1) mod 256 is 255, the last
    // record, at byte 3825.
    opennodes(samplefile(256));
    const struct {
        uint8_t n;
        int record;
    } cases[] = {{1, 0}, {3, 2}, {255, 254}, {0, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        long pos = c.record * 15L;
        NodeRecord r{};
        ASSERT_TRUE(readnode(c.n, r, false));
        expectfields(r, sample(c.record));
        EXPECT_FALSE(rangeheld(NODEDAB, pos, 15));

        // Cleared so that the locked read has to fill in the fields itself and cannot pass on what
        // the unlocked read left.
        r = NodeRecord{};
        ASSERT_TRUE(readnode(c.n, r, true));
        expectfields(r, sample(c.record));
        // Both end bytes are held and the bytes next to them are free, which pins the lock to
        // exactly this record. A wider lock would block other nodes.
        EXPECT_TRUE(rangeheld(NODEDAB, pos, 1));
        EXPECT_TRUE(rangeheld(NODEDAB, pos + 14, 1));
        EXPECT_FALSE(rangeheld(NODEDAB, pos - 1, 1));
        EXPECT_FALSE(rangeheld(NODEDAB, pos + 15, 1));
        // A locked read must be followed by writenode even when nothing changed, since the write
        // is what releases the record.
        writenode(c.n, r);
        EXPECT_FALSE(rangeheld(NODEDAB, pos, 15));
    }
    // The records were written back unmodified, so any difference here means that writing lays out
    // the fields differently from reading.
    EXPECT_EQ(slurp(NODEDAB), str(samplefile(256)));
    EXPECT_EQ(takeout(), "");
}

// Another process holds a record the way the BBS does. The door's locked read waits a
// moment out, gives up on a long hold without touching the file, and is not held up by
// a neighbour's lock or, unlocked, by any lock.
TEST_F(Nodes, LockHeldByAnotherProcess) {
    // On the fake clock the retries would be over at once, while the other process holds its lock
    // in real time; a 15 ms hold could then never be waited out.
    sys.poll = realsys.poll;  // the pauses between attempts take real time
    sys.clock_gettime = realsys.clock_gettime;
    const std::string denied = "\aError unlocking and reading NODE.DAB\r\r\n";
    struct Case {
        const char* what;
        // Byte offset of the held record. The test reads node 3, at 2 * 15 = 30; 15 is node 2 and
        // 45 is node 4.
        long holdpos;
        int holdms;
        bool lock;
        bool read;
    };
    const Case cases[] = {
        {"held for 15 ms", 30, 15, true, true},
        {"held for long", 30, 3000, true, false},
        {"node before held", 15, 3000, true, true},
        {"node after held", 45, 3000, true, true},
        {"unlocked read", 30, 3000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opennodes(samplefile(5));
        RangeHolder h(NODEDAB, c.holdpos, 15, c.holdms);
        // Without this check a holder that failed to get its lock would let the reads succeed for
        // the wrong reason.
        ASSERT_TRUE(h.locked);
        NodeRecord r{};
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readnode(3, r, c.lock), c.read);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.read) {
            expectfields(r, sample(2));
            // Lets go of the record; the fields are unchanged, so the comparison at the end of the
            // loop still holds.
            if (c.lock) writenode(3, r);
            EXPECT_EQ(takeout(), "");
        } else {
            EXPECT_GT(took, 0.09);  // 99 pauses of a millisecond
            EXPECT_EQ(takeout(), denied);
            // The flag change goes through the same locked read and must give up as well. Had it
            // gone ahead, node 3's flags would turn from 0x0802 into 0x000A and the file
            // comparison below would fail.
            changenodeflags(3, NF_USERMSG, NF_NODEMSG);
            EXPECT_EQ(takeout(), denied);
        }
        EXPECT_EQ(slurp(NODEDAB), str(samplefile(5)));
    }
}

// A node beyond the end of the file: 100 attempts a millisecond apart, the message,
// false, and no lock left behind. A record the file holds only part of keeps what the
// last read gave it.
TEST_F(Nodes, RecordBeyondTheEnd) {
    Bytes file = samplefile(3);
    // Seven bytes cover state, errcount, activity, usernum and bps; the flags, at offset 7, and
    // what follows are missing. The file is 3 * 15 + 7 = 52 bytes long.
    Bytes part = nodebytes(sample(3));
    file.insert(file.end(), part.begin(), part.begin() + 7);
    for (bool lock : {false, true}) {
        SCOPED_TRACE(lock);
        opennodes(file);
        // Node 4 starts at byte 45, inside the file but cut short; node 6 starts at 75, past its
        // end.
        for (uint8_t n : {4, 6}) {
            SCOPED_TRACE(n);
            fake.nowms = 0;
            // Filler that differs from the sample values, so it shows which fields a failed read
            // has overwritten.
            NodeRecord r = {9, 9, 9, 0x9999, 0x9999, 0x9999, 0x9999, 0x99999999};
            EXPECT_FALSE(readnode(n, r, lock));
            // The fake clock moves only with the pauses: 100 attempts have 99 gaps of a
            // millisecond between them, and none follows the last.
            EXPECT_EQ(fake.nowms, 99);
            EXPECT_EQ(takeout(), "\aError unlocking and reading NODE.DAB\r\r\n");
            EXPECT_FALSE(rangeheld(NODEDAB, (n - 1) * 15L, 15));
            NodeFields left = {9, 9, 9, 0x9999, 0x9999, 0x9999, 0x9999, 0x99999999};
            // The seven bytes that exist are those of sample(3): 255 - 3 = 252, 3 / 3 + 1 = 2,
            // 0x1200 + 3 and 0xA000 + 21 = 0xA015. The three fields after them keep the filler.
            if (n == 4) left = {3, 252, 2, 0x1203, 0xA015, 0x9999, 0x9999, 0x99999999};
            expectfields(r, left);
        }
    }
}

// One flag word changes; every other byte of NODE.DAB stays as it was.
TEST_F(Nodes, ChangeNodeFlagsTouchesOnlyTheFlags) {
    struct Case {
        uint8_t n;
        uint16_t before, set, clear, after;
    };
    // Set and clear work on single bits and leave the rest of the word alone: 0x0A05 without
    // 0x0800 is 0x0205, and 0x0010 with 0x0800 is 0x0810. The third row does both in one call.
    const Case cases[] = {
        {3, 0x0001, NF_USERMSG, 0, 0x0009},
        {1, 0x0A05, 0, NF_NODEMSG, 0x0205},
        {4, 0x0800, NF_USERMSG, NF_NODEMSG, 0x0008},
        {2, 0x0010, NF_NODEMSG, 0, 0x0810},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Bytes file = samplefile(4);
        // Offset of the flag word in the file: for node 3, 2 * 15 + 7 = 37.
        size_t at = (c.n - 1) * 15 + 7;
        put(file, at, c.before, 2);
        opennodes(file);
        changenodeflags(c.n, c.set, c.clear);
        // The buffer that was written to disk is now patched into the expected result, so the
        // comparison covers all the other bytes of the file too.
        put(file, at, c.after, 2);
        EXPECT_EQ(slurp(NODEDAB), str(file));
        EXPECT_FALSE(rangeheld(NODEDAB, (c.n - 1) * 15L, 15));
        EXPECT_EQ(takeout(), "");
    }
}

TEST_F(Nodes, FailedWriteIsReportedAndUnlocks) {
    opennodes(samplefile(4));
    NodeRecord r{};
    ASSERT_TRUE(readnode(3, r, true));
    // Makes the record differ from the file, where node 3 has 0x0802; otherwise a write that
    // slipped through would go unnoticed.
    r.nodeflags = 0;
    // Set up after the locked read, so the record is already held when the write fails and its
    // release can be checked.
    failwritesto("node.dab");
    writenode(3, r);
    // One refused write means that writenode does not try again, unlike the locked read with its
    // 100 attempts.
    EXPECT_EQ(failwrites.refused, 1);
    EXPECT_EQ(takeout(), "\aError writing NODE.DAB for node 3\r\r\n");
    EXPECT_FALSE(rangeheld(NODEDAB, 30, 15));
    EXPECT_EQ(slurp(NODEDAB), str(samplefile(4)));
}

TEST_F(Nodes, ListNodes) {
    const std::string none = "No other active nodes.\r\r\n";
    auto line = [](int n, const char* text) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "Node %2d: ", n);
        return prefix + std::string(text) + "\r\n";
    };
    const std::string alice = "Alice at main menu locally", bob = "Bob Smith at main menu locally";
    struct Case {
        const char* what;
        // Index i is node i + 1, with user i % 2 + 1: odd nodes are Alice and even nodes are Bob
        // Smith.
        std::vector<uint8_t> states;  // nodes 1..; users 1, 2, 1, 2, ...
        uint8_t nodecount, thisnode, level;
        bool showself;
        uint8_t defaultbefore;
        std::string out;
        uint16_t count;
        uint8_t defaultafter;
    };
    // The caller's own node is shown whatever its state but not counted, so "own line only" still
    // ends with the message that nobody else is active. States 5 and 2 do not count as active. The
    // default node changes only from 0, to the first other node listed: in "default kept" 2 stays
    // although node 2 is free, and in "others free" 7 stays.
    const Case cases[] = {
        {"one-node BBS", {3}, 1, 1, BELOW, false, 0, "\r\n" + none, 0, 0},
        {"others free", {0, 3, 0, 5, 2}, 5, 2, BELOW, false, 7, "\r\n" + none, 0, 7},
        {"own line only", {0, 3, 0}, 3, 2, BELOW, true, 0, "\r\n" + line(2, bob.c_str()) + none, 0, 0},
        {"node 4 in use", {0, 0, 0, 3, 0}, 5, 1, BELOW, false, 0, "\r\n" + line(4, bob.c_str()), 1, 4},
        {"first listed is default", {3, 0, 3, 0, 3}, 5, 2, BELOW, true, 0,
         "\r\n" + line(1, alice.c_str()) + line(2, "Waiting for call") + line(3, alice.c_str()) +
             line(5, alice.c_str()),
         3, 1},
        {"default kept", {0, 0, 3, 3}, 4, 1, BELOW, false, 2,
         "\r\n" + line(3, alice.c_str()) + line(4, bob.c_str()), 2, 2},
        {"hidden node, caller", {0, 4, 3}, 3, 1, BELOW, false, 0, "\r\n" + line(3, alice.c_str()), 1, 3},
        {"hidden node, sysop", {0, 4, 3}, 3, 1, SYSOP, false, 0,
         "\r\n" + line(2, (bob + " [Q]").c_str()) + line(3, alice.c_str()), 2, 2},
        {"beyond nodecount", {0, 0, 3}, 2, 1, BELOW, false, 0, "\r\n" + none, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file;
        for (size_t i = 0; i < c.states.size(); i++) {
            // The fields not set below must be zero for the expected lines to hold: main menu,
            // local, no flags and no errors.
            NodeFields f;
            f.state = c.states[i];
            f.usernum = static_cast<uint16_t>(i % 2 + 1);
            Bytes r = nodebytes(f);
            file.insert(file.end(), r.begin(), r.end());
        }
        opennodes(file);
        cd.nodecount = c.nodecount;
        cd.thisnode = c.thisnode;
        cd.seclevel = c.level;
        // Set anew for every row, since listnodes may have changed it in the row before.
        cd.defaultnode = c.defaultbefore;
        EXPECT_EQ(listnodes(c.showself), c.count);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(cd.defaultnode, c.defaultafter);
    }
}

}  // namespace
