// The door's start under a pty: the early ends (no SBBSNODE, no argument, no drop file)
// byte for byte, and a normal start through the introduction pause to the main loop and Q
// on the terminal kinds and BBS layouts a sysop may have, and the profit file that the
// start makes where there is none to count sales in.
#include <ctime>
#include <string>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// Before the drop file is read the door knows nothing of the terminal: the first clear
// screen is a form feed and ^A codes send nothing.
const std::string usagetext =
    "usage: kivado <Alternate ID Amount$> [debug][nolog]\r\n"
    "       Alternate ID Amount$ is a number between 1-999, without a $\r\n"
    "options: debug   prints info on the screen to help find problems.\r\n"
    "         nolog   turns off the Activity Log reporting.\r\n"
    "         nosysop turns off the Activity Log reporting for sysop level users.\r\n"
    "         hacker  turns on checking for users trying to hack valid IDs.\r\n"
    "Order of the options is very important!!\r\n";

TEST(E2eStartup, NoSbbsnodeSaysSoAndEndsWithZero) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR}));
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, std::nullopt));
    EXPECT_EQ(door.waitexit(), "exit 0");
    // The fresh line after the sysop's line on stderr, then the door's own text.
    EXPECT_EQ(door.output(), "\f\r\n\r\nSBBSNODE environment variable must be set\r\n")
        << escaped(door.output());
}

// The usage text comes before the drop file is read, so it shows without one too.
class E2eUsage : public testing::TestWithParam<bool> {};

TEST_P(E2eUsage, ShowsUsageWaitsForOneKeyAndEndsWithOne) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR}));
    if (!GetParam()) {
        ASSERT_TRUE(bbs.removefile("node1/XTRN.DAT"));
    }
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {}, "../node1/"));
    ASSERT_TRUE(door.waitfor("Order of the options is very important!!\r\n"));
    // It waits for the key rather than ending on its own.
    EXPECT_EQ(door.waitexit(300), "still running");
    door.send("x");
    EXPECT_EQ(door.waitexit(), "exit 1");
    // The whole run, byte for byte: the key is not echoed; the usage text starts on the
    // fresh line after the sysop's line on stderr.
    EXPECT_EQ(door.output(), "\f\r\n" + usagetext) << escaped(door.output());
}

INSTANTIATE_TEST_SUITE_P(DropFile, E2eUsage, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Present" : "Missing";
                         });

// No drop file: the path in the message is the node directory with its final backslash
// (appended when SBBSNODE has none) and XTRN.DAT.
struct NoDropCase {
    const char* name;
    const char* sbbsnode;
    const char* message;
};

void PrintTo(const NoDropCase& c, std::ostream* os) { *os << c.name; }

class E2eNoDropFile : public testing::TestWithParam<NoDropCase> {};

TEST_P(E2eNoDropFile, SaysCantOpenAndEndsWithOne) {
    const NoDropCase& c = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR}));
    ASSERT_TRUE(bbs.removefile("node1/XTRN.DAT"));
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, c.sbbsnode));
    EXPECT_EQ(door.waitexit(), "exit 1");
    EXPECT_EQ(door.output(), std::string("\f\r\n") + c.message) << escaped(door.output());
}

INSTANTIATE_TEST_SUITE_P(
    NodePath, E2eNoDropFile,
    testing::Values(NoDropCase{"EndsInBackslash", "..\\node1\\", "Can't open ..\\node1\\XTRN.DAT\r\n"},
                    NoDropCase{"NoFinalSeparator", "../node1", "Can't open ../node1\\XTRN.DAT\r\n"}),
    [](const testing::TestParamInfo<NoDropCase>& info) { return info.param.name; });

// A normal start: the introduction with its pause, the banner, the menu, the date prompt,
// Q and the goodbye line. The bytes differ with the terminal; the layout of the BBS
// (Linux or DOS, upper- or lower-case names, the form of SBBSNODE) must make no difference.
struct StartCase {
    const char* name;
    std::vector<std::string> options;  // for localbbs, besides --samples
    const char* sbbsnode;    // one starting with "/" lies below the BBS's root: absolute
    const char* prompt;      // the pause prompt
    const char* restore;     // the attribute before the prompt, set again after the erase
    const char* clear;       // the banner's clear screen
    const char* banner;      // the banner's first line
    const char* quitline;    // the last menu line
    const char* promptlead;  // the date prompt's attribute codes
    const char* goodbye;     // from the echoed Q to the end of the output
    bool ansi;
};

const char* const colourbanner =
    "\r\n\x1b[33m\x1b[1mKivado 900 Door for Synchronet Version 4.10 2/Jan/1995\x1b[0m"
    " \x1b[31m\x1b[1m(Door Kit v2.24)\x1b[0m";
const char* const colourquit = "\r\n\x1b[1m\x1b[31mQ\x1b[0m\x1b[32m Quit to Kivado Demo BBS";
const char* const colourgoodbye = "Q\x1b[0m\r\n\r\n\r\nReturning to Kivado Demo BBS...";
const char* const plaingoodbye = "Q\r\n\r\n\r\nReturning to Kivado Demo BBS...";

const StartCase startcases[] = {
    {"AnsiColour", {"--term", "Y"}, "../node1/", "\x1b[31m\x1b[1m[Hit a key] ", "\x1b[0m",
     "\x1b[2J\x1b[H", colourbanner, colourquit, "\x1b[0m\x1b[32m", colourgoodbye, true},
    {"AnsiMono", {"--term", "M"}, "../node1/", "\x1b[1m[Hit a key] ", "\x1b[0m", "\x1b[2J\x1b[H",
     "\r\n\x1b[1mKivado 900 Door for Synchronet Version 4.10 2/Jan/1995\x1b[0m"
     " \x1b[1m(Door Kit v2.24)\x1b[0m",
     "\r\n\x1b[1mQ\x1b[0m Quit to Kivado Demo BBS", "", plaingoodbye, true},
    {"NoAnsi", {"--term", "N"}, "../node1/", "[Hit a key] ", "", "\f",
     "\r\nKivado 900 Door for Synchronet Version 4.10 2/Jan/1995 (Door Kit v2.24)",
     "\r\nQ Quit to Kivado Demo BBS", "", plaingoodbye, false},
    {"AbsoluteNodePath", {"--term", "Y"}, "/node1/", "\x1b[31m\x1b[1m[Hit a key] ", "\x1b[0m",
     "\x1b[2J\x1b[H", colourbanner, colourquit, "\x1b[0m\x1b[32m", colourgoodbye, true},
    {"LowerCaseDropFile", {"--term", "Y", "--lower"}, "../node1/", "\x1b[31m\x1b[1m[Hit a key] ",
     "\x1b[0m", "\x1b[2J\x1b[H", colourbanner, colourquit, "\x1b[0m\x1b[32m", colourgoodbye, true},
    {"DosBbs", {"--term", "Y", "--dos"}, "../node1/", "\x1b[31m\x1b[1m[Hit a key] ",
     "\x1b[0m", "\x1b[2J\x1b[H", colourbanner, colourquit, "\x1b[0m\x1b[32m", colourgoodbye, true},
    {"LowerCaseBbsNames", {"--term", "Y", "--dos", "--lower"}, "../node1/", "\x1b[31m\x1b[1m[Hit a key] ",
     "\x1b[0m", "\x1b[2J\x1b[H", colourbanner, colourquit, "\x1b[0m\x1b[32m", colourgoodbye, true},
    {"BackslashNodePath", {"--term", "Y", "--dos"}, "..\\node1", "\x1b[31m\x1b[1m[Hit a key] ", "\x1b[0m",
     "\x1b[2J\x1b[H", colourbanner, colourquit, "\x1b[0m\x1b[32m", colourgoodbye, true},
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class E2eMainLoop : public testing::TestWithParam<StartCase> {};

TEST_P(E2eMainLoop, StartsToThePromptAndQuitsWithZero) {
    const StartCase& c = GetParam();
    Bbs bbs;
    std::vector<std::string> options = {"--samples", SAMPLES_DIR, "--rows", "24"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    ASSERT_TRUE(bbs.layout(options));
    PtyDoor door;
    std::string datebefore = e2e::promptdate();
    std::string sbbsnode = c.sbbsnode[0] == '/' ? bbs.root() + c.sbbsnode : c.sbbsnode;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, sbbsnode));

    ASSERT_TRUE(door.waitfor(c.prompt));
    size_t pauseat = door.cursor() - std::string(c.prompt).size();
    door.send(" ");
    ASSERT_TRUE(door.waitfor(" Enter your choice : "));
    const std::string seen = door.output().substr(0, door.cursor());
    std::string dateafter = e2e::promptdate();

    // The key erases the prompt, the old attribute comes back, the banner follows. On
    // this first start profit2.dat is created, and that clears the screen once more.
    std::string afterpause =
        std::string(c.prompt) + times("\b \b", 12) + c.restore + c.clear + c.clear + c.banner;
    EXPECT_EQ(seen.substr(pauseat, afterpause.size()), afterpause) << escaped(seen.substr(pauseat));

    size_t quitat = seen.find(c.quitline);
    ASSERT_NE(quitat, std::string::npos) << escaped(seen);
    std::string rest = seen.substr(quitat + std::string(c.quitline).size());
    std::string lead = std::string("\r\n\r\n") + c.promptlead;
    EXPECT_TRUE(rest == lead + datebefore + " Enter your choice : " ||
                rest == lead + dateafter + " Enter your choice : ")
        << escaped(rest);

    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    EXPECT_EQ(door.output().substr(door.cursor()), c.goodbye)
        << escaped(door.output().substr(door.cursor()));
    if (!c.ansi) {
        EXPECT_EQ(door.output().find('\x1b'), std::string::npos) << escaped(door.output());
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, E2eMainLoop, testing::ValuesIn(startcases),
                         [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// profit2.dat with no record in it, missing or empty (a door stopped between creating it
// and writing it leaves it empty): the start makes the record before the first menu,
// so the caller's sale is counted. A file left empty would turn every sale away as
// damaged until the sysop recreates it.
struct NoRecordCase {
    const char* name;
    bool empty;  // the file is there with no bytes; else it is missing
};

void PrintTo(const NoRecordCase& c, std::ostream* os) { *os << c.name; }

class E2eStartNoProfitRecord : public testing::TestWithParam<NoRecordCase> {};

TEST_P(E2eStartNoProfitRecord, IsMadeAndTheFirstSaleCounted) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"}));
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", "1000001\r\n"));
    ASSERT_TRUE(bbs.writefile("door/10$code.cfg", e2e::oneoption));
    if (GetParam().empty) {
        ASSERT_TRUE(bbs.writefile("door/profit2.dat", ""));
    }
    const time_t started = time(nullptr);
    PtyDoor door;
    ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
    ASSERT_TRUE(door.waitfor(e2e::hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(e2e::prompt));
    EXPECT_EQ(e2e::readfile(bbs.path("door/profit2.dat")).size(), ProfitBytes::size);

    door.send("1");
    ASSERT_TRUE(door.waitfor("Enter $10 Subscription ID given by ZOLP? "));
    door.send("1000001\r");
    ASSERT_TRUE(door.waitfor("(Y/n) ? "));
    door.send("Y");
    ASSERT_TRUE(door.waitfor("Number #"));
    door.send("1\r");
    ASSERT_TRUE(door.waitfor("Thanks for supporting"));
    ASSERT_TRUE(door.waitfor(e2e::hitakey));
    door.send("x");
    ASSERT_TRUE(door.waitfor(e2e::prompt));
    door.send("Q");
    EXPECT_EQ(door.waitexit(), "exit 0");
    const time_t ended = time(nullptr);
    EXPECT_EQ(door.output().find("profit2.dat"), std::string::npos) << escaped(door.output());

    struct tm from = {}, to = {};
    localtime_r(&started, &from);
    localtime_r(&ended, &to);
    if (from.tm_mon != to.tm_mon || from.tm_year != to.tm_year) GTEST_SKIP() << "the month changed during the run";
    ProfitBytes after;
    after.bytes = e2e::readfile(bbs.path("door/profit2.dat"));
    ASSERT_EQ(after.bytes.size(), ProfitBytes::size);
    // The record as the start made it (its time is the start's), with the one $10 sale.
    ProfitBytes expected =
        ProfitBytes::fresh(from.tm_year + 1900, static_cast<int32_t>(after.integer(ProfitBytes::lastdate(2), 4)));
    for (int tier : {2, 3}) {
        EXPECT_GE(after.integer(ProfitBytes::lastdate(tier), 4), started);
        EXPECT_LE(after.integer(ProfitBytes::lastdate(tier), 4), ended);
    }
    const size_t month = ProfitBytes::month(1, from.tm_mon);
    expected.putinteger(month + 2, 4, 1);
    expected.putreal(month + 8, 7.5);
    expected.putreal(ProfitBytes::totalprofit(1), 7.5);
    expected.putinteger(ProfitBytes::count(1), 4, 1);
    expected.puttext(ProfitBytes::lastuser(1), "Jo Caller");
    expected.putinteger(ProfitBytes::lastdate(1), 4, after.integer(ProfitBytes::lastdate(1), 4));
    expected.putreal(ProfitBytes::grandprofit, 7.5);
    expected.putinteger(ProfitBytes::grandcount, 4, 1);
    EXPECT_TRUE(e2e::samerecord(expected, after));
}

INSTANTIATE_TEST_SUITE_P(Profit, E2eStartNoProfitRecord,
                         testing::Values(NoRecordCase{"Missing", false}, NoRecordCase{"Empty", true}),
                         [](const testing::TestParamInfo<NoRecordCase>& info) { return info.param.name; });

}  // namespace
