// The node directories' account changes on hand-made BBS trees: a MODUSER.DAT (or the
// door's MODUSER.TMP) beside a node that runs no program is a caller to serve, told in
// words with the caller its XTRN.DAT names; beside a node that runs one it is none; a
// directory or file that cannot be read is said, never passed over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/nodedirs.h"

namespace {

namespace fs = std::filesystem;

constexpr time_t kWritten = 1800000000;  // when the door wrote the change (Jan 2027)

std::string ctimeof(time_t t) {
    char buf[32];
    ctime_r(&t, buf);
    return std::string(buf, 24);
}

// Noon of a local date, as the door's expiration line holds it.
uint32_t localnoon(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return static_cast<uint32_t>(mktime(&parts));
}

// A local date as YYYY-MM-DD.
std::string localdate(time_t t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    char d[16];
    std::strftime(d, sizeof d, "%Y-%m-%d", &parts);
    return d;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// MODUSER.DAT's 17 lines as the door writes them, CR LF, line 8 the date and a blank.
std::string moduser(const std::vector<std::string>& lines, uint32_t expires) {
    std::string out;
    for (int k = 0; k < 17; k++) {
        std::string line = k == 7 ? hex(expires) + " " : k < static_cast<int>(lines.size()) ? lines[k] : "";
        out += line + "\r\n";
    }
    return out;
}

// The change of a $25 option: 1000 credits, level 60, flag S, until 2027-02-02.
const std::string kChange = moduser({"1000", "60", "", "S"}, localnoon(2027, 2, 2));
const std::string kWords = "level 60, expiration 2027-02-02, credits +1000, flag set 1 +S";

// XTRN.DAT as the BBS on Linux writes it: LF line ends, the name first, the user number
// on line 17.
std::string dropfile(const std::string& name, int user, const std::string& line2 = "Kivado Test BBS") {
    std::vector<std::string> lines = {name, line2, "Sysop", "Guru", "/sbbs/ctrl/", "/sbbs/data/", "4", "3",
                                      "3600", "Y", "24", "0", "50", "0", "01/01/27", "M", std::to_string(user)};
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out + "555-555-0100\n0\n";
}

// A BBS tree in a scratch directory: ctrl/node.dab and the node directories beside it.
class NodeDirsTest : public testing::Test {
protected:
    std::string root;

    void SetUp() override {
        char tmpl[] = "/tmp/nodedirs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/ctrl");
        for (const char* n : {"node1", "node2", "node3"}) fs::create_directories(root + "/" + n);
        setnodes({idle(), idle(), idle()});
    }
    void TearDown() override { fs::remove_all(root); }

    std::string ctrl() const { return root + "/ctrl"; }

    // A node record: state, activity, user and program number at 0, 2, 3 and 9.
    static std::string record(int state, int activity, int user, int program) {
        std::string r(15, '\0');
        r[0] = static_cast<char>(state);
        r[2] = static_cast<char>(activity);
        r[3] = static_cast<char>(user);
        r[9] = static_cast<char>(program);
        return r;
    }
    static std::string idle() { return record(0, 0, 0, 0); }
    static std::string indoor(int user) { return record(3, 8, user, 1); }
    void setnodes(const std::vector<std::string>& records) {
        std::string all;
        for (const std::string& r : records) all += r;
        put("ctrl/node.dab", all);
    }

    void put(const std::string& rel, const std::string& bytes, time_t mtime = 0) {
        std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
        if (mtime == 0) return;
        struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root + "/" + rel).c_str(), ts, 0), 0) << rel;
    }

    // The caller's call on node 3: XTRN.DAT ten minutes before the change.
    void call(const std::string& change = kChange, const char* name = "node3/MODUSER.DAT") {
        put("node3/XTRN.DAT", dropfile("Jo Caller", 7), kWritten - 600);
        put(name, change, kWritten);
    }

    std::vector<NodeFinding> judged(const std::vector<CheckRunning>& running = {}) {
        return judgenodedirs(readnodedirs(ctrl()), running);
    }
};

std::string texts(const std::vector<NodeFinding>& f) {
    std::string out;
    for (const NodeFinding& x : f) out += x.text + "\n";
    return out;
}

TEST_F(NodeDirsTest, AChangeBesideANodeThatRunsNoProgramIsACallerToServe) {
    call();
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_EQ(f[0].node, 3);
    EXPECT_EQ(f[0].kind, NodeFindingKind::Unapplied);
    EXPECT_EQ(f[0].text, "node 3: MODUSER.DAT of " + ctimeof(kWritten) +
                             " was never applied by the BBS (the program that wrote it ended without the BBS taking "
                             "it): it gives Jo Caller (user 7) " + kWords +
                             "; check the account and make the change by hand where it is not there");
    // What the callers to serve show beside the text: the file, whose call, since when.
    EXPECT_EQ(f[0].path, root + "/node3/MODUSER.DAT");
    EXPECT_EQ(f[0].caller, "Jo Caller");
    EXPECT_EQ(f[0].written, kWritten);
}

TEST_F(NodeDirsTest, NothingWhereNoChangeWaits) {
    put("node1/XTRN.DAT", dropfile("Ann", 2), kWritten);
    EXPECT_EQ(texts(judged()), "");
}

// Which nodes run a program, from node.dab, decides.
struct RunningCase {
    const char* name;
    std::vector<CheckRunning> running;
    bool finding;
    std::string reason;  // part of the finding's text
};

void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }

const RunningCase runningcases[] = {
    {"NodeRunsNothing", {}, true, "(the program that wrote it ended without the BBS taking it)"},
    {"AnotherNodeRuns", {{2, 5, kWritten - 60, ""}}, true, "ended without the BBS taking it"},
    // The program that wrote it may still end normally: then the BBS applies it.
    {"NodeRunsTheProgramThatWroteIt", {{3, 7, kWritten - 600, ""}}, false, ""},
    {"NodeRunsSinceAnUnknownTime", {{3, 7, 0, "unknown"}}, false, ""},
    // Started after the change was written: the BBS did not take it away, so the one
    // running is no program that changes accounts, and the change stays unapplied.
    {"NodeRunsAProgramStartedSince", {{3, 8, kWritten + 60, ""}}, true,
     "(the program running there now started after it was written, and only the end of the program that wrote it "
     "would have applied it)"},
    // Read before and after: either reading that may still apply it keeps it from a finding.
    {"ReadTwiceOnceStartedBefore", {{3, 8, kWritten + 60, ""}, {3, 7, kWritten - 600, ""}}, false, ""},
};

class NodeDirsRunning : public NodeDirsTest, public testing::WithParamInterface<RunningCase> {};

TEST_P(NodeDirsRunning, OnlyANodeThatRunsNoProgramWhichMayApplyItGivesAFinding) {
    const RunningCase& c = GetParam();
    call();
    std::vector<NodeFinding> f = judged(c.running);
    ASSERT_EQ(f.size(), c.finding ? 1u : 0u) << texts(f);
    if (c.finding) {
        EXPECT_NE(f[0].text.find(c.reason), std::string::npos) << f[0].text;
    }
}

INSTANTIATE_TEST_SUITE_P(NodeDirs, NodeDirsRunning, testing::ValuesIn(runningcases),
                         [](const testing::TestParamInfo<RunningCase>& i) { return std::string(i.param.name); });

// The 17 lines as the BBS reads them, in words.
struct WordsCase {
    const char* name;
    std::string change;   // MODUSER.DAT
    std::string words;    // between "it gives Jo Caller (user 7) " and "; check"
};

void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

const uint32_t kFeb2 = localnoon(2027, 2, 2);

const WordsCase wordscases[] = {
    {"AnOption", kChange, kWords},
    {"EveryKindOfLine",
     moduser({"-500", "70", "", "AB", "C", "X", "Y", "", "45", "D", "E", "F", "G", "H", "I", "Z", "W"}, kFeb2),
     "level 70, expiration 2027-02-02, credits -500, minutes +45, flag set 1 +AB, flag set 1 -F, flag set 2 +C, "
     "flag set 2 -G, flag set 3 +D, flag set 3 -H, flag set 4 +E, flag set 4 -I, exemptions +X, exemptions -Z, "
     "restrictions +Y, restrictions -W"},
    // A "-" in an add line makes the BBS take those letters away.
    {"MinusInAnAddLine", moduser({"", "", "", "S-T"}, kFeb2), "expiration 2027-02-02, flag set 1 -ST"},
    {"SysopLevelIsNotApplied", moduser({"", "95"}, kFeb2),
     "level 95, which the BBS does not apply (90 or more), expiration 2027-02-02"},
    {"NoExpirationDate", moduser({"100"}, 0), "no expiration date, credits +100"},
    // Without the blank the BBS reads CR LF as the digits D and A.
    {"DateWithoutItsBlank", "\r\n60\r\n\r\n\r\n\r\n\r\n\r\n" + hex(kFeb2) + "\r\n",
     "level 60, expiration " + localdate((static_cast<uint64_t>(kFeb2) << 8 | 0xDA) & 0xFFFFFFFF) +
         " (line 8 has no blank after its digits \"" + hex(kFeb2) +
         "\", so the BBS reads its line end as two more digits) (the file holds 8 of its 17 lines)"},
    {"CutShort", "1000\r\n60\r\n\r\nS\r\n",
     "level 60, credits +1000, flag set 1 +S (the file holds 4 of its 17 lines)"},
    {"Empty", "", "no change at all (the file holds 0 of its 17 lines)"},
};

class NodeDirsWords : public NodeDirsTest, public testing::WithParamInterface<WordsCase> {};

TEST_P(NodeDirsWords, TellWhatTheBbsWouldChange) {
    call(GetParam().change);
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 1u) << texts(f);
    std::string head = "it gives Jo Caller (user 7) ";
    size_t from = f[0].text.find(head);
    ASSERT_NE(from, std::string::npos) << f[0].text;
    from += head.size();
    EXPECT_EQ(f[0].text.substr(from, f[0].text.find("; check") - from), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(NodeDirs, NodeDirsWords, testing::ValuesIn(wordscases),
                         [](const testing::TestParamInfo<WordsCase>& i) { return std::string(i.param.name); });

// Whose change it was: the XTRN.DAT of the same call, written before it.
struct CallerCase {
    const char* name;
    std::string xtrn;     // XTRN.DAT's bytes; empty: none
    time_t written;       // its last write
    std::string who;      // what the finding says after "it gives "
    bool findit;          // the finding asks to find the caller in the log
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

const CallerCase callercases[] = {
    {"SameCall", dropfile("Jo Caller", 7), kWritten - 600, "Jo Caller (user 7) ", false},
    {"WrittenInTheSameSecond", dropfile("Jo Caller", 7), kWritten, "Jo Caller (user 7) ", false},
    // The door keeps 25 characters of the name, and reads CR LF as LF.
    {"LongNameWithCrLf",
     "A Caller With A Long Name Indeed\r\nBBS\r\nS\r\nG\r\n/c/\r\n/d/\r\n4\r\n3\r\n1\r\nY\r\n24\r\n0\r\n50\r\n0\r\n"
     "01/01/27\r\nM\r\n12\r\n",
     kWritten - 600, "A Caller With A Long Name (user 12) ", false},
    // A BBS name longer than the door's 80-byte piece pushes every later line down by
    // one, for the door as here: the user number is what the door reads.
    {"LongLineShiftsTheRest", dropfile("Jo Caller", 7, std::string(100, 'B')), kWritten - 600,
     "Jo Caller (user 0) ", false},
    {"WrittenForALaterCall", dropfile("Next Caller", 9), kWritten + 60,
     "the caller of that call (XTRN.DAT was written after it, for a later call, and does not tell who) ", true},
    {"NoDropFile", "", 0, "the caller of that call (no XTRN.DAT in the node directory tells who) ", true},
    {"ShortDropFile", "Jo Caller\nBBS\n", kWritten - 600,
     "the caller of that call (XTRN.DAT has 2 lines and does not name the caller) ", true},
};

class NodeDirsCaller : public NodeDirsTest, public testing::WithParamInterface<CallerCase> {};

TEST_P(NodeDirsCaller, NamesTheCallerOnlyFromTheDropFileOfThatCall) {
    const CallerCase& c = GetParam();
    put("node3/MODUSER.DAT", kChange, kWritten);
    if (!c.xtrn.empty()) put("node3/XTRN.DAT", c.xtrn, c.written);
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_NE(f[0].text.find("it gives " + c.who + kWords + "; "), std::string::npos) << f[0].text;
    EXPECT_EQ(f[0].text.find("find the caller in zolp_log.txt at that time") != std::string::npos, c.findit)
        << f[0].text;
}

INSTANTIATE_TEST_SUITE_P(NodeDirs, NodeDirsCaller, testing::ValuesIn(callercases),
                         [](const testing::TestParamInfo<CallerCase>& i) { return std::string(i.param.name); });

TEST_F(NodeDirsTest, NamesAreMatchedWithoutRegardToCase) {
    fs::rename(root + "/node3", root + "/Node3");
    put("Node3/xtrn.dat", dropfile("Jo Caller", 7), kWritten - 600);
    put("Node3/moduser.dat", kChange, kWritten);
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_EQ(f[0].text.rfind("node 3: moduser.dat of ", 0), 0u) << f[0].text;
    EXPECT_NE(f[0].text.find("it gives Jo Caller (user 7) " + kWords), std::string::npos) << f[0].text;
}

// The door writes the change aside and renames it: one left alone is a write that stopped.
TEST_F(NodeDirsTest, ATempFileIsAChangeTheDoorStoppedWriting) {
    call(kChange.substr(0, 12), "node3/MODUSER.TMP");
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_EQ(f[0].kind, NodeFindingKind::Unfinished);
    EXPECT_EQ(f[0].text, "node 3: MODUSER.TMP of " + ctimeof(kWritten) +
                             " is an account change that the door stopped while writing it (for Jo Caller (user 7): "
                             "level 60, credits +1000 (the file holds 3 of its 17 lines)): the account was not "
                             "changed by it; the redemption's entry in zolp_log.txt tells whether the ID was taken, "
                             "and if it was, make the change by hand");
    EXPECT_EQ(f[0].path, root + "/node3/MODUSER.TMP");
    EXPECT_EQ(f[0].written, kWritten);
    EXPECT_EQ(texts(judged({{3, 7, kWritten - 600, ""}})), "") << "the door may still be writing it";
}

TEST_F(NodeDirsTest, EachNodeIsToldOnItsOwn) {
    call();
    put("node1/XTRN.DAT", dropfile("Ann", 2), kWritten - 100);
    put("node1/MODUSER.DAT", moduser({"", "", "", "", "", "", "", "", "30"}, kFeb2), kWritten);
    std::vector<NodeFinding> f = judged({{2, 5, kWritten - 60, ""}});
    ASSERT_EQ(f.size(), 2u) << texts(f);
    EXPECT_EQ(f[0].node, 1);
    EXPECT_NE(f[0].text.find("it gives Ann (user 2) expiration 2027-02-02, minutes +30; "), std::string::npos)
        << f[0].text;
    EXPECT_EQ(f[1].node, 3);
}

// What cannot be read is said for its node; nothing is inferred from it.
TEST_F(NodeDirsTest, AFileThatCannotBeReadCannotTell) {
    // Its first page is never mapped: the read fails with EIO.
    fs::create_symlink("/proc/self/mem", root + "/node3/MODUSER.DAT");
    fs::create_directory(root + "/node1/moduser.tmp");
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 2u) << texts(f);
    EXPECT_EQ(f[0].kind, NodeFindingKind::CannotTell);
    EXPECT_EQ(f[0].text, "node 1: " + root + "/node1/moduser.tmp is there but cannot be read (Is a directory): whether "
                         "an account change waits there that the BBS never applied cannot be told; look at the file by "
                         "hand");
    EXPECT_EQ(f[1].kind, NodeFindingKind::CannotTell);
    EXPECT_NE(f[1].text.find("node 3: " + root + "/node3/MODUSER.DAT is there but cannot be read (Input/output error)"),
              std::string::npos)
        << f[1].text;
    EXPECT_EQ(f[0].path, root + "/node1/moduser.tmp");
    EXPECT_EQ(f[1].path, root + "/node3/MODUSER.DAT");
    EXPECT_EQ(texts(judged({{1, 2, 0, ""}, {3, 7, 0, ""}})), "") << "a program runs on both";
}

TEST_F(NodeDirsTest, AMissingNodeDirectoryCannotTell) {
    fs::remove_all(root + "/node2");
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_EQ(f[0].text, "node 2: no directory " + root + "/node2, where a stock BBS keeps it: whether an account "
                         "change waits there that the BBS never applied cannot be told");
    EXPECT_EQ(f[0].path, root + "/node2");
    EXPECT_EQ(texts(judged({{2, 5, kWritten, ""}})), "") << "its program's change waits for its end";
}

// Each change and each node that cannot be looked into is a warning at its file; more
// nodes that cannot be looked into than a kind keeps are counted; node 0's "not looked
// into" is none, since node.dab's warning or the missing control directory says it.
TEST(NodeDirsWarnings, OneForEachChangeAndEachNodeThatCannotTell) {
    std::vector<NodeFinding> f = {
        {0, NodeFindingKind::CannotTell, "node directories: not looked into, as ..."},
        {1, NodeFindingKind::Unapplied, "node 1: MODUSER.DAT ...", "/b/node1/MODUSER.DAT", "Jo", 5},
        {2, NodeFindingKind::Unfinished, "node 2: MODUSER.TMP ...", "/b/node2/MODUSER.TMP"},
    };
    for (int n = 3; n <= 14; n++) {
        std::string dir = "/b/node" + std::to_string(n);
        f.push_back({n, NodeFindingKind::CannotTell, "node " + std::to_string(n) + ": no directory " + dir, dir});
    }
    Warnings w = nodechangewarnings(f);
    ASSERT_EQ(w.kept.size(), 2u + kKeptOfAKind);
    EXPECT_EQ(w.kept[0].file, "/b/node1/MODUSER.DAT");
    EXPECT_EQ(w.kept[0].text, "node 1: MODUSER.DAT ...");
    EXPECT_EQ(w.kept[1].file, "/b/node2/MODUSER.TMP");
    EXPECT_EQ(w.kept[2].file, "/b/node3");
    EXPECT_EQ(w.kept[2].text, "node 3: no directory /b/node3");
    EXPECT_EQ(warningtotal(w), 14);
}

// node.dab's records are the nodes: none more, none fewer.
TEST_F(NodeDirsTest, TheNodesAreTheRecordsOfNodeDab) {
    call();
    setnodes({idle(), idle()});
    EXPECT_EQ(texts(judged()), "") << "node 3 is no node of this BBS";
    fs::create_directory(root + "/node4");
    put("node4/MODUSER.DAT", kChange, kWritten);
    setnodes({idle(), idle(), idle(), idle()});
    std::vector<NodeFinding> f = judged();
    ASSERT_EQ(f.size(), 2u) << texts(f);
    EXPECT_EQ(f[1].node, 4);
}

struct UnknownCase {
    const char* name;
    int how;               // 0: no control directory, 1: no node.dab, 2: node.dab unreadable
    std::string why;
};

void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

const UnknownCase unknowncases[] = {
    {"NoControlDirectory", 0, "no control directory of the BBS was found (--ctrl, SBBSCTRL, ../../ctrl)"},
    {"NoNodeDab", 1, "node.dab cannot be read: No such file or directory"},
    {"NodeDabUnreadable", 2, "node.dab cannot be read: Input/output error"},
};

class NodeDirsUnknown : public NodeDirsTest, public testing::WithParamInterface<UnknownCase> {};

TEST_P(NodeDirsUnknown, WithoutNodeDabNothingCanBeTold) {
    const UnknownCase& c = GetParam();
    call();
    if (c.how > 0) fs::remove(root + "/ctrl/node.dab");
    if (c.how == 2) fs::create_symlink("/proc/self/mem", root + "/ctrl/node.dab");
    std::vector<NodeFinding> f = judgenodedirs(readnodedirs(c.how == 0 ? "" : ctrl()), {});
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_EQ(f[0].node, 0);
    EXPECT_EQ(f[0].kind, NodeFindingKind::CannotTell);
    EXPECT_EQ(f[0].text, "node directories: not looked into, as " + c.why +
                             ": an account change (MODUSER.DAT) that the BBS never applied cannot be told");
}

INSTANTIATE_TEST_SUITE_P(NodeDirs, NodeDirsUnknown, testing::ValuesIn(unknowncases),
                         [](const testing::TestParamInfo<UnknownCase>& i) { return std::string(i.param.name); });

// The checker's own look: node.dab's running nodes read into the report around it.
TEST_F(NodeDirsTest, TheCheckersLookReadsTheRunningNodesFromNodeDab) {
    call();
    CheckBbs r;
    r.ctrldir = ctrl();
    setnodes({idle(), idle(), indoor(7)});
    EXPECT_EQ(texts(checknodedirs(r)), "");
    ASSERT_EQ(r.running.size(), 1u);
    EXPECT_EQ(r.running[0].node, 3);
    CheckBbs after;
    after.ctrldir = ctrl();
    setnodes({idle(), idle(), idle()});  // the BBS restarted: the record reset
    std::vector<NodeFinding> f = checknodedirs(after);
    ASSERT_EQ(f.size(), 1u) << texts(f);
    EXPECT_EQ(f[0].kind, NodeFindingKind::Unapplied);
}

}  // namespace
