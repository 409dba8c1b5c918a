// What the sysop finds in the BBS's log: the door's stderr. Every end the caller did not
// choose leaves exactly one plain line there, naming what happened and the file; Q leaves
// none. A door given /dev/null or a file for its line says so and ends before it writes
// a byte. --help and --version answer on stdout for both programs.
#include <fcntl.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

struct EndCase {
    const char* name;
    std::vector<std::string> layout;                       // localbbs options besides these
    std::vector<std::pair<std::string, std::string>> files;  // written before the start
    std::vector<std::string> removed;
    const char* held;  // a file another node holds for the whole run, or none
    std::vector<std::string> args;
    std::optional<std::string> sbbsnode;
    const char* early;  // once this text shows, wait `earlyms` and send a key; or none
    int earlyms;
    e2e::Script script;  // then the door is answered prompt by prompt
    const char* ending;
    const char* line;  // all of stderr
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const char* const node1 = "../node1/";

const EndCase endcases[] = {
    {"QuitWritesNothing", {}, {}, {}, nullptr, {"15"}, node1, nullptr, 0, {}, "exit 0", ""},
    {"TimeUp", {"--seconds", "1"}, {}, {}, nullptr, {"15"}, node1, "[Hit a key] ", 2100, {}, "exit 0",
     "kivado: node 1: time up\n"},
    {"ConfigMissing", {}, {}, {"door/kivado.cfg"}, nullptr, {"15"}, node1, nullptr, 0, {}, "exit 0",
     "kivado: node 1: cannot open kivado.cfg (not found)\n"},
    {"ConfigHeldByAnotherNode", {}, {}, {}, "door/kivado.cfg", {"15"}, node1, nullptr, 0, {}, "exit 0",
     "kivado: node 1: cannot open kivado.cfg (held by another node)\n"},
    {"NoDropFile", {}, {}, {"node1/XTRN.DAT"}, nullptr, {"15"}, node1, nullptr, 0, {}, "exit 1",
     "kivado: cannot read drop file ../node1/XTRN.DAT: No such file or directory\n"},
    {"NoSbbsnode", {}, {}, {}, nullptr, {"15"}, std::nullopt, nullptr, 0, {}, "exit 0",
     "kivado: SBBSNODE is not set\n"},
    {"NoAmount", {}, {}, {}, nullptr, {}, node1, "Order of the options is very important!!", 0, {}, "exit 1",
     "kivado: no alternate ID amount on the command line: the usage text was shown\n"},
    {"LockedOut", {}, {{"door/10$code.cfg", e2e::oneoption}, {"door/hacker.cfg", hackerblock}}, {}, nullptr,
     {"15", "hacker"}, node1, nullptr, 0, {{"1"}, "1234567", "Go4It", ""}, "exit 247",
     "kivado: node 1: locked out Jo Caller (invalid ID guess)\n"},
    // No lock-out to apply: the door ends on the missing file instead.
    {"LockOutWithoutItsFile", {}, {{"door/10$code.cfg", e2e::oneoption}}, {}, nullptr, {"15", "hacker"}, node1,
     nullptr, 0, {{"1"}, "1234567", "Go4It", ""}, "exit 0", "kivado: node 1: cannot open hacker.cfg (not found)\n"},
};

class E2eSysopLog : public testing::TestWithParam<EndCase> {};

TEST_P(E2eSysopLog, OneLineForAnEndTheCallerDidNotChoose) {
    const EndCase& c = GetParam();
    Bbs bbs;
    std::vector<std::string> options = {"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"};
    options.insert(options.end(), c.layout.begin(), c.layout.end());
    ASSERT_TRUE(bbs.layout(options));
    for (const auto& [file, bytes] : c.files) ASSERT_TRUE(bbs.writefile(file, bytes));
    for (const auto& file : c.removed) ASSERT_TRUE(bbs.removefile(file));
    int heldfd = -1;
    if (c.held) {
        heldfd = open(bbs.path(c.held).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(heldfd, 0);
        ASSERT_TRUE(e2e::holdwriter(heldfd));
    }
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), c.args, c.sbbsnode));
    if (c.early) {
        ASSERT_TRUE(door.waitfor(c.early));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.earlyms));
        door.send("x");
    }
    EXPECT_EQ(e2e::drive(door, c.script), c.ending) << escaped(door.output());
    EXPECT_EQ(door.errors(), c.line) << escaped(door.output());
    if (heldfd >= 0) close(heldfd);
}

INSTANTIATE_TEST_SUITE_P(Ends, E2eSysopLog, testing::ValuesIn(endcases),
                         [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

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
    EXPECT_EQ(door.errors(), std::string("kivado: standard input and output are ") + c.what +
                                 ", not the caller's line: set the I/O method to Standard in the BBS's"
                                 " settings for this door\n");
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
    {"DoorHelp", KIVADO_BIN, "--help", 0, "usage: kivado AMOUNT [DEBUG] [NOLOG] [NOSYSOP] [HACKER]\n", ""},
    {"DoorVersion", KIVADO_BIN, "--version", 0, doorversion.c_str(), ""},
    {"CheckHelp", KIVADO_CHECK_BIN, "--help", 0, "usage: kivado-check [--html FILE] [--low N] [--amount N] [--ctrl DIR] [DIR]\n", ""},
    {"CheckVersion", KIVADO_CHECK_BIN, "--version", 0, checkversion.c_str(), ""},
    {"CheckUnknownOption", KIVADO_CHECK_BIN, "--hlep", 2, "", "usage: kivado-check [--html FILE] [--low N] [--amount N] [--ctrl DIR] [DIR]\n"},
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
