// What the sysop finds in the BBS's log, and what the caller sees of it: the door's
// stderr, which the BBS logs with the program's name and, translating, also sends on to
// the caller's screen with the line end turned into a NUL. The ends of a caller's
// session leave nothing there; the sysop finds them in the door's logs and short
// messages instead (the hang-ups, which the BBS logs itself, at every prompt in
// test_hangups.cpp; inactivity, 300 real seconds, in the unit tests). Each fault of the
// start that keeps the door from serving anyone leaves exactly one plain line, written
// before the door's first screen text about it, which starts on a fresh line after it.
// A door given /dev/null or a file for its line says so and ends before it writes a
// byte. --help and --version answer on stdout for both programs.
#include <fcntl.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ptyharness.h"
#include "roads.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::PtyDoor;

const std::string hackerblock = "10\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
const char* const node1 = "../node1/";
// A node record's flags, the 16-bit field at offset 7.
constexpr unsigned kInterrupt = 0x0004, kUserMsg = 0x0008;

// ---------------------------------------------------------------- the ends of a session

struct SessionCase {
    const char* name;
    std::vector<std::string> layout;                         // localbbs options besides these
    std::vector<std::pair<std::string, std::string>> files;  // written before the start
    unsigned node1flags;  // set in node 1's record before the start
    std::vector<std::string> args;
    const char* at;        // once this text shows, wait `atms`, take `removeat` away, send `key`
    int atms;
    const char* removeat;
    const char* key;
    e2e::Script script;  // then the door is answered prompt by prompt
    const char* ending;
    const char* shows;  // the screen shows this on the way (the road was the one meant)
    std::vector<std::pair<std::string, std::string>> records;  // a file of the sysop's holds this text
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

const SessionCase sessioncases[] = {
    {"Quit", {}, {}, 0, {"15"}, nullptr, 0, nullptr, nullptr, {}, "exit 0", "Returning to Kivado Demo BBS...",
     {{"door/activity.log", "~ User: Jo Caller exited Kivado on "}}},
    {"TimeUp", {"--seconds", "1"}, {}, 0, {"15"}, "[Hit a key] ", 2100, nullptr, "x", {}, "exit 0", "Time's up.", {}},
    // The door shows the caller's waiting message, then ends on the node's interrupt flag.
    {"NodeInterrupted", {}, {{"data/msgs/0001.msg", "The sysop wants the node.\r\n"}}, kInterrupt | kUserMsg, {"15"},
     nullptr, 0, nullptr, nullptr, {}, "exit 0", "The sysop wants the node.", {}},
    {"LockedOut", {}, {{"door/10$code.cfg", e2e::oneoption}, {"door/hacker.cfg", hackerblock}}, 0, {"15", "hacker"},
     nullptr, 0, nullptr, nullptr, {{"1"}, "1234567", "Go4It", ""}, "exit 247", "For security purposes",
     {{"data/msgs/0001.msg", "Possible ID hacking by "}, {"door/activity.log", "Possible ID hacking by "}}},
    // No lock-out to apply: the door ends on the missing file instead.
    {"LockOutWithoutItsFile", {}, {{"door/10$code.cfg", e2e::oneoption}}, 0, {"15", "hacker"}, nullptr, 0, nullptr,
     nullptr, {{"1"}, "1234567", "Go4It", ""}, "exit 0", "Can't ntopen hacker.cfg. Aborting.",
     {{"data/msgs/0001.msg", "Couldn't ntopen hacker.cfg. Jo Caller was on "}}},
    // The tier has no option file of its own, and kivado.cfg, read at the start, is gone
    // by the time the caller confirms an ID.
    {"OptionFileGoneDuringTheSession", {}, {}, 0, {"15"}, "[Hit a key] ", 0, "door/kivado.cfg", "x",
     {{"1"}, "1000002", "Go4It", ""}, "exit 0", "Can't ntopen kivado.cfg. Aborting.",
     {{"data/msgs/0001.msg", "Couldn't ntopen kivado.cfg. Jo Caller was on "}}},
};

class E2eSessionEnds : public testing::TestWithParam<SessionCase> {};

TEST_P(E2eSessionEnds, WriteNothingToStderr) {
    const SessionCase& c = GetParam();
    Bbs bbs;
    std::vector<std::string> options = {"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"};
    options.insert(options.end(), c.layout.begin(), c.layout.end());
    ASSERT_TRUE(bbs.layout(options));
    for (const auto& [file, bytes] : c.files) ASSERT_TRUE(bbs.writefile(file, bytes));
    if (c.node1flags) {
        std::string nodes = e2e::readfile(bbs.path("ctrl/node.dab"));
        ASSERT_GE(nodes.size(), 15u);
        nodes[7] = static_cast<char>(nodes[7] | (c.node1flags & 0xFF));
        nodes[8] = static_cast<char>(nodes[8] | (c.node1flags >> 8));
        ASSERT_TRUE(bbs.writefile("ctrl/node.dab", nodes));
    }
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), c.args, node1));
    if (c.at) {
        ASSERT_TRUE(door.waitfor(c.at));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.atms));
        if (c.removeat) {
            ASSERT_TRUE(bbs.removefile(c.removeat));
        }
        door.send(c.key);
    }
    EXPECT_EQ(e2e::drive(door, c.script), c.ending) << escaped(door.output());
    EXPECT_NE(door.output().find(c.shows), std::string::npos) << escaped(door.output());
    EXPECT_EQ(door.readerrors(), "") << escaped(door.output());
    for (const auto& [file, text] : c.records) {
        std::string bytes = e2e::readfile(bbs.path(file));
        EXPECT_NE(bytes.find(text), std::string::npos) << file << ": " << escaped(bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, E2eSessionEnds, testing::ValuesIn(sessioncases),
                         [](const testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- the faults of the start

// The laid-out drop file changed line by line: `keep` lines of it, or line 5 (the
// control directory) replaced.
struct DropEdit {
    int keep = 0;  // 0: all
    std::string line5;
};

std::string edited(const std::string& in, const DropEdit& e) {
    std::string out;
    int line = 1;
    size_t from = 0;
    for (size_t lf; (lf = in.find('\n', from)) != std::string::npos; from = lf + 1, line++) {
        if (e.keep && line > e.keep) break;
        out += line == 5 && !e.line5.empty() ? e.line5 + "\n" : in.substr(from, lf + 1 - from);
    }
    return out;
}

struct SetupCase {
    const char* name;
    std::vector<std::string> removed;
    const char* held;  // a file another node holds for the whole run, or none
    std::optional<DropEdit> drop;
    std::vector<std::string> args;
    std::optional<std::string> sbbsnode;
    std::string line;    // all of stderr; "{root}" is the BBS's directory, "{door}" the door's
    std::string screen;  // the door's first text on the screen about it
    const char* waitsat;  // where the door then waits for a key, or none
    const char* ending;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

const std::string longnode = "/" + std::string(138, 'n') + "/";
const std::string longdir = "/" + std::string(200, 'c') + "/";

const SetupCase setupcases[] = {
    {"NoSbbsnode", {}, nullptr, std::nullopt, {"15"}, std::nullopt,
     "not started by the BBS: SBBSNODE is not set (the BBS sets it to the node directory)\n",
     "\r\nSBBSNODE environment variable must be set\r\n", nullptr, "exit 0"},
    {"SbbsnodeTooLong", {}, nullptr, std::nullopt, {"15"}, longnode,
     "SBBSNODE is too long (140 characters, at most 127): the BBS's node directories need a shorter path\n",
     "\r\nSBBSNODE is too long (140 characters, at most 127)\r\n", nullptr, "exit 0"},
    {"NoAmount", {}, nullptr, std::nullopt, {}, node1,
     "no alternate ID amount on the command line: the door's Command Line in SCFG should read ./kivado 15\n",
     "usage: kivado <Alternate ID Amount$>", "Order of the options is very important!!", "exit 1"},
    {"NoDropFile", {"node1/XTRN.DAT"}, nullptr, std::nullopt, {"15"}, node1,
     "no drop file ../node1/XTRN.DAT: in SCFG set BBS Drop File Type to Synchronet XTRN.DAT, placed in the Node "
     "Directory\n",
     "Can't open ../node1/XTRN.DAT\r\n", nullptr, "exit 1"},
    {"DropFileCutShort", {}, nullptr, DropEdit{20, ""}, {"15"}, node1,
     "drop file ../node1/XTRN.DAT has 20 lines, 37 needed: it is not a whole Synchronet XTRN.DAT\n",
     "Drop file incomplete: 20 lines, 37 needed\r\n", nullptr, "exit 1"},
    {"DropFileDirectoryTooLong", {}, nullptr, DropEdit{0, longdir}, {"15"}, node1,
     "drop file ../node1/XTRN.DAT: line 5, the control directory, is longer than 127 characters: the BBS's "
     "directories need a shorter path\n",
     "XTRN.DAT line 5, the control directory, is longer than 127 characters\r\n", nullptr, "exit 1"},
    {"NoNodeFile", {"ctrl/node.dab"}, nullptr, std::nullopt, {"15"}, node1,
     "cannot open the BBS's node file {root}/ctrl/NODE.DAB: No such file or directory\n",
     "\r\r\n\aError opening {root}/ctrl/NODE.DAB\r\r\n", nullptr, "exit 1"},
    {"NoUserNameFile", {"data/user/name.dat"}, nullptr, std::nullopt, {"15"}, node1,
     "cannot open the BBS's user name file {root}/data/USER\\NAME.DAT (not found)\n",
     "\r\r\n\aError opening {root}/data/USER\\NAME.DAT\r\r\n", nullptr, "exit 1"},
    {"UserNameFileHeldThroughTheRetries", {}, "data/user/name.dat", std::nullopt, {"15"}, node1,
     "cannot open the BBS's user name file {root}/data/USER\\NAME.DAT (held by another node)\n",
     "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a", nullptr, "exit 1"},
    {"ConfigMissing", {"door/kivado.cfg"}, nullptr, std::nullopt, {"15"}, node1,
     "kivado.cfg not found in {door}: put the door's configuration there, or set the door's Start-up Directory to "
     "its folder\n",
     "Can't ntopen kivado.cfg. Aborting.", "[Hit a key] ", "exit 0"},
    {"ConfigHeldThroughTheRetries", {}, "door/kivado.cfg", std::nullopt, {"15"}, node1,
     "kivado.cfg in {door} was held by another program through every retry: close what holds it\n",
     "\a\r\r\nNTOPEN: ACCESS DENIED\r\r\n\a", "[Hit a key] ", "exit 0"},
};

std::string filled(std::string text, const Bbs& bbs) {
    const std::pair<std::string, std::string> marks[] = {
        {"{root}", bbs.root()}, {"{door}", std::filesystem::canonical(bbs.doordir()).string()}};
    for (const auto& [mark, value] : marks) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    return text;
}

class E2eSetupFault : public testing::TestWithParam<SetupCase> {
protected:
    Bbs bbs;
    int heldfd = -1;

    void SetUp() override {
        const SetupCase& c = GetParam();
        ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"}));
        for (const auto& file : c.removed) ASSERT_TRUE(bbs.removefile(file));
        if (c.drop) {
            std::string drop = e2e::readfile(bbs.path("node1/XTRN.DAT"));
            ASSERT_FALSE(drop.empty());
            ASSERT_TRUE(bbs.writefile("node1/XTRN.DAT", edited(drop, *c.drop)));
        }
        if (c.held) {
            heldfd = open(bbs.path(c.held).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(heldfd, 0);
            ASSERT_TRUE(e2e::holdwriter(heldfd));
        }
    }
    void TearDown() override {
        if (heldfd >= 0) close(heldfd);
    }

    // Runs the door to its end; a door that waits for a key gets one.
    testing::AssertionResult run(PtyDoor& door) {
        const SetupCase& c = GetParam();
        auto started = door.start(bbs.doordir(), c.args, c.sbbsnode);
        if (!started) return started;
        if (c.waitsat) {
            auto waiting = door.waitfor(c.waitsat);
            if (!waiting) return waiting;
            // The door waits for the key now: the line is on stderr already, not held
            // back for the door's end.
            if (!door.mergeerr) {
                EXPECT_EQ(door.readerrors(), filled(c.line, bbs)) << "while the door waits for a key";
            }
            door.send("x");
        }
        e2e::Ending ending = door.waitexit();
        if (ending != c.ending) return testing::AssertionFailure() << ending << "\n" << escaped(door.output());
        return testing::AssertionSuccess();
    }
};

TEST_P(E2eSetupFault, OneLineOnStderr) {
    PtyDoor door;
    ASSERT_TRUE(run(door));
    EXPECT_EQ(door.readerrors(), filled(GetParam().line, bbs)) << escaped(door.output());
}

// With stderr on the caller's line itself, the bytes come in the order they were
// written: the line, then the fresh line, then the door's own text.
TEST_P(E2eSetupFault, TheLineComesFirstAndTheScreenGoesOnOnAFreshLine) {
    PtyDoor door;
    door.mergeerr = true;
    ASSERT_TRUE(run(door));
    const std::string& out = door.output();
    std::string line = filled(GetParam().line, bbs);
    size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << escaped(out);
    EXPECT_EQ(out.substr(at + line.size(), 2), "\r\n") << escaped(out);
    EXPECT_EQ(out.find(filled(GetParam().screen, bbs)), at + line.size() + 2) << escaped(out);
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "written twice: " << escaped(out);
}

INSTANTIATE_TEST_SUITE_P(Start, E2eSetupFault, testing::ValuesIn(setupcases),
                         [](const testing::TestParamInfo<SetupCase>& info) { return info.param.name; });

// Standard input and output that are no line: what the BBS gives a door whose I/O method
// is not Standard, and a file. The door says why and writes nothing to them.
struct NoLineCase {
    const char* name;
    bool regularfile;  // else /dev/null
    const char* what;
};

void PrintTo(const NoLineCase& c, std::ostream* os) { *os << c.name; }

class E2eNoLine : public testing::TestWithParam<NoLineCase> {};

TEST_P(E2eNoLine, SaysWhyOnStderrAndEndsWithOne) {
    const NoLineCase& c = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR}));
    PtyDoor door;
    door.stdio = "/dev/null";
    if (c.regularfile) {
        ASSERT_TRUE(bbs.writefile("line.txt", ""));
        door.stdio = bbs.path("line.txt");
    }
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, node1));
    EXPECT_EQ(door.waitexit(), "exit 1");
    EXPECT_EQ(door.errors(), std::string("standard input and output are ") + c.what +
                                 ", not the caller's line: set the door's I/O Method to Standard in SCFG\n");
    if (c.regularfile) {
        EXPECT_EQ(e2e::readfile(door.stdio), "");
    }
    EXPECT_EQ(e2e::readfile(bbs.path("door/activity.log")), "") << "the call is not entered";
}

INSTANTIATE_TEST_SUITE_P(Stdio, E2eNoLine,
                         testing::Values(NoLineCase{"DevNull", false, "/dev/null"},
                                         NoLineCase{"RegularFile", true, "a regular file"}),
                         [](const testing::TestParamInfo<NoLineCase>& info) { return info.param.name; });

// A program run as a sysop runs it at a prompt, stdin on /dev/null and no SBBSNODE:
// its exit code, stdout and stderr.
struct Ran {
    int code = -1;
    std::string out, err;
};

std::string readall(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0) text.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    return text;
}

Ran runprogram(const char* bin, const char* arg) {
    Ran r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
        unsetenv("SBBSNODE");
        execl(bin, bin, arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    r.out = readall(out[0]);  // the texts are small: no pipe fills while the other waits
    r.err = readall(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

struct AskCase {
    const char* name;
    const char* bin;
    const char* arg;
    int code;
    const char* outstart;  // stdout begins with this ("" : stdout is empty)
    const char* errstart;  // stderr begins with this ("" : stderr is empty)
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

const std::string doorversion = "kivado " KIVADO_VERSION "\n";
const std::string checkversion = "kivado-check " KIVADO_VERSION "\n";

const AskCase askcases[] = {
    {"DoorHelp", KIVADO_BIN, "--help", 0, "usage: kivado AMOUNT [DEBUG] [NOLOG] [NOSYSOP] [HACKER] [BYHAND]\n", ""},
    {"DoorVersion", KIVADO_BIN, "--version", 0, doorversion.c_str(), ""},
    {"CheckHelp", KIVADO_CHECK_BIN, "--help", 0, "usage: kivado-check [--html FILE] [--low N] [--amount N] [--ctrl DIR] [--tz ZONE] [DIR]\n", ""},
    {"CheckVersion", KIVADO_CHECK_BIN, "--version", 0, checkversion.c_str(), ""},
    {"CheckUnknownOption", KIVADO_CHECK_BIN, "--hlep", 2, "", "usage: kivado-check [--html FILE] [--low N] [--amount N] [--ctrl DIR] [--tz ZONE] [DIR]\n"},
};

class E2eAsked : public testing::TestWithParam<AskCase> {};

TEST_P(E2eAsked, AnswersOnTheRightStream) {
    const AskCase& c = GetParam();
    Ran r = runprogram(c.bin, c.arg);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out.substr(0, std::string(c.outstart).size()), c.outstart) << escaped(r.out);
    EXPECT_EQ(r.err.substr(0, std::string(c.errstart).size()), c.errstart) << escaped(r.err);
    if (!*c.outstart) {
        EXPECT_EQ(r.out, "");
    }
    if (!*c.errstart) {
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Words, E2eAsked, testing::ValuesIn(askcases),
                         [](const testing::TestParamInfo<AskCase>& info) { return info.param.name; });

}  // namespace
