// kivado-check, the real binary, on door directories made for each case: one smallest
// file set per warning, the reconciliation of the ID lists with the validation log,
// the directories it cannot check, the demo's files, a check that changes nothing, and
// the web page: replaced whole or not at all, escaped, with its stock warnings.
// Two cases run the real door first: a redemption, and a door killed after the mark.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "checkrun.h"
#include "ptyharness.h"
#include "roads.h"

namespace {

using e2e::Bbs;
using e2e::CheckRun;
using e2e::RunOptions;
using e2e::runcheck;
using e2e::escaped;
using e2e::PtyDoor;
using e2e::hitakey;
using Files = std::map<std::string, std::string>;

// True when user and group 65534 can execute `path`: every directory above it must let
// other users through, which a build under a home directory or a `mktemp -d` does not.
bool nobodycanrun(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// An account-change block of 16 lines, every one empty but the level and the days.
std::string block16() { return crlf({"60", "30", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}); }
// kivado.cfg with one option: a clean file the cases change one line of.
std::string oneoption(const std::string& first = "cfg", const std::string& count = "1",
                      const std::string& description = "One month", const std::string& level = "60") {
    return crlf({first, count, description, level, "30", "100", "AB", "", "", "", "", "", "5", "", "", "", "", "",
                 "", "1"});
}

// The file's text with its line n (from 1) replaced.
std::string withline(const std::string& file, int n, const std::string& text) {
    size_t from = 0;
    for (int i = 1; i < n; i++) from = file.find("\r\n", from) + 2;
    return file.substr(0, from) + text + file.substr(file.find("\r\n", from));
}

// A real door on node 1 (or another) at the option prompt of the $25 tier, ID 2500003
// (or another) confirmed: marked and in the used list, with no log entry yet. Past the
// intro's pause, and one for any notices left by an earlier door.
testing::AssertionResult tooptionprompt(PtyDoor& door, Bbs& bbs, int node = 1, const std::string& id = "2500003") {
    if (!door.start(bbs.doordir(), {"15"}, "../node" + std::to_string(node) + "/"))
        return testing::AssertionFailure() << "no door";
    for (int i = 0; i < 5; i++) {
        int at = door.waitforany({"Enter your choice : ", hitakey});
        if (at < 0) return testing::AssertionFailure() << "no menu: " << escaped(door.output());
        if (at == 0) break;
        door.send("x");
    }
    door.send("2");
    if (auto r = door.waitfor("Subscription ID given by ZOLP? "); !r) return r;
    door.send(id + "\r");
    if (auto r = door.waitfor("(Y/n) ? "); !r) return r;
    door.send("Y");
    return door.waitfor("Number #");
}

// The lines of the listing that are warnings.
std::vector<std::string> warnings(const std::string& out) {
    std::vector<std::string> w;
    size_t at = 0;
    while ((at = out.find("WARNING ", at)) != std::string::npos) {
        size_t end = out.find('\n', at);
        w.push_back(out.substr(at, end - at));
        at = end;
    }
    return w;
}

// The validated entry as the door writes it to zolp_log.txt (its ctime text ends the
// line; the codes after it open the next).
std::string entry(const char* tag, const std::string& id, const std::string& tiertext,
                  const std::string& name = "Jo Caller", const std::string& when = "Mon Jan  2 12:00:00 1995") {
    std::string padded = (name + std::string(20, ' ')).substr(0, 20);
    return "\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C" + std::string(tag) + "\x01N\x01G ID " + id +
           " \x01H\x01Y" + padded + "\x01N\x01G \x01H\x01R" + tiertext +
           "\x01N\x01G   \x01M\x01H" + when + "\r\n\x01N\x01G";
}

struct Case {
    const char* name;
    Files files;                        // on top of a clean kivado.cfg
    std::vector<std::string> expected;  // each warning, in order: "WARNING file:line: " and a part of its text
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The case's files beside a clean kivado.cfg, checked: exactly the expected warnings, in
// order, and exit code 1 (0 when none are expected).
testing::AssertionResult runcase(const Case& c, CheckRun& run) {
    Bbs dir;
    auto r = dir.writefile("kivado.cfg", oneoption());
    for (const auto& [name, bytes] : c.files) r = r ? dir.writefile(name, bytes) : r;
    if (!r) return r;
    run = runcheck({dir.root()});
    std::vector<std::string> got = warnings(run.out);
    int code = c.expected.empty() ? 0 : 1;
    if (run.code != code) return testing::AssertionFailure() << "exit code " << run.code << "\n" << run.out;
    if (got.size() != c.expected.size()) return testing::AssertionFailure() << got.size() << " warnings\n" << run.out;
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i].compare(0, c.expected[i].size(), c.expected[i]) != 0)
            return testing::AssertionFailure() << got[i] << "\nexpected\n" << c.expected[i];
    }
    return testing::AssertionSuccess();
}

std::string hundredoptions() {
    std::vector<std::string> l = {"cfg", "100"};
    for (int i = 1; i <= 100; i++) l.push_back("Option " + std::to_string(i));
    std::string s = crlf(l);
    for (int i = 1; i <= 100; i++) s += block16() + "1\r\n";
    return s;
}

const Case warningcases[] = {
    // 14 characters: the line end alone is left, read as an empty count line
    {"FirstLineLongerThanItsLimit", {{"kivado.cfg", oneoption("Kivado config!")}},
     {"WARNING kivado.cfg:1: longer than its limit of 14 bytes", "WARNING kivado.cfg:1: the option count is 0 (\"\")"}},
    {"DescriptionLongerThanItsLimit", {{"kivado.cfg", oneoption("cfg", "1", std::string(70, 'd'))}},
     {"WARNING kivado.cfg:3: longer than its limit of 70 bytes"}},
    {"LetterLineLongerThanItsLimit",
     {{"10$code.cfg", crlf({"x", "1", "One", "60", "30", "", std::string(26, 'A'), "", "", "", "", "", "", "", "",
                            "", "", "", "", "1"})}},
     {"WARNING 10$code.cfg:7: longer than its limit of 26 bytes"}},
    {"NumberLineWithoutDigits", {{"kivado.cfg", oneoption("cfg", "1", "One", "ab")}},
     {"WARNING kivado.cfg:4: the new level line holds no digits (\"ab\")"}},
    // Every other line the door reads as a number: read as 0, the caller who paid gets
    // no days, no credits or no minutes, and the notices stay with user 1.
    {"DaysLineWithoutDigits", {{"kivado.cfg", withline(oneoption(), 5, "one")}},
     {"WARNING kivado.cfg:5: the days to extend line holds no digits (\"one\")"}},
    {"CreditsLineWithoutDigits", {{"kivado.cfg", withline(oneoption(), 6, "lots")}},
     {"WARNING kivado.cfg:6: the credits line holds no digits (\"lots\")"}},
    {"MinutesLineWithoutDigits", {{"kivado.cfg", withline(oneoption(), 13, "ten")}},
     {"WARNING kivado.cfg:13: the minutes line holds no digits (\"ten\")"}},
    {"NoticeUserLineWithoutDigits", {{"kivado.cfg", withline(oneoption(), 20, "Sysop")}},
     {"WARNING kivado.cfg:20: the notice user line holds no digits (\"Sysop\")"}},
    {"BlockFileDaysWithoutDigits", {{"hacker.cfg", withline(block16(), 2, "nil")}},
     {"WARNING hacker.cfg:2: the days to extend line holds no digits (\"nil\")"}},
    {"BlockFileMinutesWithoutDigits", {{"testdrv.cfg", withline(block16(), 10, "ten")}},
     {"WARNING testdrv.cfg:10: the minutes line holds no digits (\"ten\")"}},
    {"OptionCountBelowOne", {{"kivado.cfg", crlf({"cfg", "0"})}}, {"WARNING kivado.cfg:2: the option count is 0"}},
    {"OptionCountWithoutDigits", {{"kivado.cfg", crlf({"cfg", "two"})}},
     {"WARNING kivado.cfg:2: the option count is 0 (\"two\")"}},
    {"OptionCountAbove99", {{"kivado.cfg", hundredoptions()}}, {"WARNING kivado.cfg:2: the option count is 100"}},
    {"FileEndsBeforeTheCount", {{"kivado.cfg", crlf({"cfg"})}},
     {"WARNING kivado.cfg:2: the file ends before its option count"}},
    {"FileEndsBeforeADescription", {{"kivado.cfg", crlf({"cfg", "2", "One"})}},
     {"WARNING kivado.cfg:4: the file ends before the description of option 2"}},
    {"FileEndsInABlock", {{"kivado.cfg", crlf({"cfg", "1", "One", "60", "30"})}},
     {"WARNING kivado.cfg:6: the file ends in the block of option 1, before its line 3 (credits)"}},
    {"OfferMonthUnknown", {{"specials.cfg", crlf({"Xyz", "0", "5", "0", "0"})}},
     {"WARNING specials.cfg:1: the month \"Xyz\" is not one the door knows"}},
    {"OfferLastRecordCutShort", {{"specials.cfg", crlf({"Dec", "0", "5", "0", "0", "All", "15"})}},
     {"WARNING specials.cfg:6: the last record is cut short"}},
    {"OfferDayNeverComes", {{"specials.cfg", crlf({"All", "40", "5", "0", "0"})}},
     {"WARNING specials.cfg:2: day 40 never comes"}},
    {"OfferDayNeverComesInItsMonth", {{"specials.cfg", crlf({"apr", "31", "5", "0", "0"})}},
     {"WARNING specials.cfg:2: day 31 never comes in that month"}},
    {"OfferNumberWithoutDigits", {{"specials.cfg", crlf({"All", "0", "x", "0", "0"})}},
     {"WARNING specials.cfg:3: the extra days line holds no digits"}},
    {"OfferDayWithoutDigits", {{"specials.cfg", crlf({"All", "any", "5", "0", "0"})}},
     {"WARNING specials.cfg:2: the day line holds no digits (\"any\")"}},
    {"OfferLevelWithoutDigits", {{"specials.cfg", crlf({"All", "0", "5", "top", "0"})}},
     {"WARNING specials.cfg:4: the level line holds no digits (\"top\")"}},
    {"OfferCreditsWithoutDigits", {{"specials.cfg", crlf({"All", "0", "5", "0", "many"})}},
     {"WARNING specials.cfg:5: the extra credits line holds no digits (\"many\")"}},
    {"BlockFileShorterThan16Lines", {{"hacker.cfg", crlf({"10", "0", "", "", ""})}},
     {"WARNING hacker.cfg:6: the file ends before its 16 lines, at line 6 (flag set 3 to add)"}},
    {"TestDriveWithoutItsBlock", {{"testdrv.dat", crlf({"Go4It", "50"})}},
     {"WARNING testdrv.cfg: missing while testdrv.dat offers the test drive"}},
    {"TestDriveWithoutLevelLine", {{"testdrv.dat", crlf({"Go4It"})}, {"testdrv.cfg", block16()}},
     {"WARNING testdrv.dat:2: the file has no code line or no level line"}},
    {"TestDriveLevelWithoutDigits", {{"testdrv.dat", crlf({"Go4It", "x"})}, {"testdrv.cfg", block16()}},
     {"WARNING testdrv.dat:2: the subscriber level line holds no digits",
      "WARNING testdrv.dat:2: the subscriber level is 0"}},
    {"TestDriveCodeLongerThanItsLimit",
     {{"testdrv.dat", crlf({"SecretCode", "50"})}, {"testdrv.cfg", block16()}},
     // the rest of the code, its line end alone, becomes the level line: level 0
     {"WARNING testdrv.dat:1: longer than its limit of 10 bytes", "WARNING testdrv.dat:1: the subscriber level is 0"}},
    {"TestDriveNameLongerThanItsLimit",
     {{"testdrv.dat", crlf({"Go4It", "50", "Bartholomew Fitzgerald Jr."})}, {"testdrv.cfg", block16()}},
     {"WARNING testdrv.dat:3: longer than its limit of 25 bytes"}},
    {"CodeListLastLineWithoutLineEnd", {{"10$code.dat", "1000001\r\n1000002"}},
     {"WARNING 10$code.dat:2: the last line has no line end"}},
    {"CodeListLineLongerThanItsLimit", {{"25$code.dat", crlf({"1000001", std::string(30, '7')})}},
     {"WARNING 25$code.dat:2: longer than its limit of 23 bytes"}},
    {"ProfitFileOfTheWrongLength", {{"profit2.dat", std::string(716, '\0')}},
     {"WARNING profit2.dat: 716 bytes, not 717"}},
};

class E2eCheckWarning : public testing::TestWithParam<Case> {};

TEST_P(E2eCheckWarning, IsGivenWithFileAndLine) {
    CheckRun run;
    ASSERT_TRUE(runcase(GetParam(), run));
    // The test-drive code is a secret: only its length is ever shown.
    EXPECT_EQ(run.out.find("Go4It"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SecretCod"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckWarning, testing::ValuesIn(warningcases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The reconciliation of the ID lists with the validation log. A case without expected
// warnings must exit 0.
const Case reconcilecases[] = {
    {"MarkedIdWithItsEntry",
     {{"10$code.dat", crlf({"1000001", "*USED* ", "1000003"})}, {"10$used.dat", crlf({"1000002"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1000002", "$10")}},
     {}},
    // The caller paid and was not served: to serve by hand until served.txt lists the ID.
    {"MarkedIdWithNoOptionEntry",
     {{"XX$code.dat", crlf({"*USED* "})}, {"XX$used.dat", crlf({"1500001"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1500002", "$15") + entry("[NO OPTION]", "1500001", "$15")}},
     {"WARNING zolp_log.txt:2: serve by hand: Jo Caller paid $15 (ID 1500001, Mon Jan  2 12:00:00 1995) and was not "
      "served"}},
    {"NoOptionEntryServedByHand",
     {{"XX$code.dat", crlf({"*USED* "})}, {"XX$used.dat", crlf({"1500001"})},
      {"zolp_log.txt", entry("[NO OPTION]", "1500001", "$15")},
      {"served.txt", crlf({"# served by hand", "1400009", "1500001 phoned 24 Dec"})}},
     {}},
    // A Windows editor's byte-order mark does not hide the first ID.
    {"ServedWithAByteOrderMark",
     {{"XX$code.dat", crlf({"*USED* "})}, {"XX$used.dat", crlf({"1500001"})},
      {"zolp_log.txt", entry("[NO OPTION]", "1500001", "$15")}, {"served.txt", "\xEF\xBB\xBF" + crlf({"1500001"})}},
     {}},
    {"ServedLineThatListsNoId",
     {{"XX$code.dat", crlf({"*USED* ", "*USED* "})}, {"XX$used.dat", crlf({"1500001", "1500004"})},
      {"zolp_log.txt", entry("[NO OPTION]", "1500001", "$15") + entry("[NO OPTION]", "1500004", "$15")},
      {"served.txt", crlf({"1500001", "1500004,done"})}},
     {"WARNING served.txt:2: \"1500004,done\" is no ID: a blank must follow the ID before any note; write "
      "\"1500004 done\"",
      "WARNING zolp_log.txt:2: serve by hand: Jo Caller paid $15 (ID 1500004, "}},
    {"MarkedIdWithoutEntryChecked",
     {{"10$code.dat", crlf({"*USED* "})}, {"10$used.dat", crlf({"1000002"})}, {"SERVED.TXT", crlf({"  1000002"})}},
     {}},
    // The rotated logs beside it are read, oldest first; a compressed one cannot be.
    {"EntryInARotatedLog",
     {{"10$code.dat", crlf({"*USED* ", "*USED* ", "*USED* "})}, {"10$used.dat", crlf({"1000001", "1000002", "1000003"})},
      {"zolp_log.txt.2", entry("[VALIDATED]", "1000001", "$10")},
      {"zolp_log.txt-20261201", entry("[VALIDATED]", "1000002", "$10")},
      {"zolp_log.txt.1", entry("[NOT VALID]", "1000009", "$10") + entry("[NO OPTION]", "1000003", "$10")},
      {"zolp_log.txt", ""}},
     {"WARNING zolp_log.txt.1:2: serve by hand: Jo Caller paid $10 (ID 1000003, "}},
    {"RotationOfAnotherCompressor",
     {{"10$code.dat", crlf({"*USED* "})}, {"10$used.dat", crlf({"1000001"})},
      {"zolp_log.txt.2.xz", "\xfd" "7zXZ"}, {"zolp_log.txt", ""}},
     {"WARNING zolp_log.txt.2.xz: cannot read zolp_log.txt.2.xz: compressed with xz, which kivado-check does not "
      "read (it reads gzip, logrotate's own compression); the entries in it are left out: unpack it (unxz "
      "zolp_log.txt.2.xz)"}},
    {"GzipRotationCutShort",
     {{"10$code.dat", crlf({"*USED* "})}, {"10$used.dat", crlf({"1000001"})},
      {"zolp_log.txt.2.gz", "\x1f\x8b"}, {"zolp_log.txt", ""}},
     {"WARNING zolp_log.txt.2.gz: cannot read zolp_log.txt.2.gz: ends inside its data"}},
    // A name that starts as the log's but is no rotation is named, never passed over.
    {"NameLikeARotation",
     {{"10$code.dat", crlf({"*USED* "})}, {"10$used.dat", crlf({"1000001"})},
      {"zolp_log.txt.old", entry("[VALIDATED]", "1000001", "$10")}, {"zolp_log.txt", ""}},
     {"WARNING zolp_log.txt.old: cannot read zolp_log.txt.old: not named as logrotate names a rotation"}},
    {"MarkedIdWithoutEntry",
     {{"10$code.dat", crlf({"*USED* ", "*USED* "})}, {"10$used.dat", crlf({"1000001", "1000002"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10")}},
     {"WARNING 10$used.dat:2: ID 1000002 was marked used but zolp_log.txt has neither a [VALIDATED] nor a "
      "[NO OPTION] entry for it: the door stopped before it recorded the redemption, before or after it put the "
      "account change in place; check and serve: look at the account of the caller who redeemed it, and serve the "
      "caller by hand only if the change is not there"}},
    {"EntryOfAnotherTierDoesNotServe",
     {{"25$code.dat", crlf({"*USED* "})}, {"25$used.dat", crlf({"1000001"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10")}},
     {"WARNING 25$used.dat:1: ID 1000001 was marked used"}},
    {"MarkWithoutUsedListLine",
     {{"10$code.dat", crlf({"1000001", "*USED* ", "*USED* "})}, {"10$used.dat", crlf({"1000002"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1000002", "$10")}},
     {"WARNING 10$code.dat: 2 lines are marked used but 10$used.dat has 1 IDs"}},
    {"IdTwiceInOneList", {{"10$code.dat", crlf({"1000001", "1000002", "1000001"})}},
     {"WARNING 10$code.dat:3: ID 1000001 is in the code list twice"}},
    {"IdInTwoTiers", {{"10$code.dat", crlf({"1000001"})}, {"XX$code.dat", crlf({"1500001", "1000001"})}},
     {"WARNING XX$code.dat:2: ID 1000001 is in the lists of two tiers (10$code.dat line 1, XX$code.dat line 2)"}},
    {"RedeemedIdUnusedAgain",
     {{"10$code.dat", crlf({"*USED* ", "1000001"})}, {"10$used.dat", crlf({"1000001"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10")}},
     // One warning for the ID, at the line to mark, with every line that holds it.
     {"WARNING 10$code.dat:2: ID 1000001 was sold ([VALIDATED] entry $10, Mon Jan  2 12:00:00 1995) and 10$code.dat "
      "shows it unused again (a code list restored or imported again?): it can be redeemed and sold a second time; "
      "mark it used (10$code.dat line 2, 10$used.dat line 1, zolp_log.txt line 1)"}},
};

class E2eCheckReconcile : public testing::TestWithParam<Case> {};

TEST_P(E2eCheckReconcile, FindsWhatTheListsAndTheLogDisagreeOn) {
    CheckRun run;
    ASSERT_TRUE(runcase(GetParam(), run));
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckReconcile, testing::ValuesIn(reconcilecases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(E2eCheck, ListsTheIdToServeAndTheMarkedLines) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001", "*USED* ", "*USED* "})));
    ASSERT_TRUE(dir.writefile("10$used.dat", crlf({"1000003"})));
    CheckRun run = runcheck({dir.root()});
    EXPECT_NE(run.out.find("  check and serve: ID 1000003, 10$used.dat line 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  marked: 10$code.dat line 2, the rest of the line \"\"\n"
                           "  marked: 10$code.dat line 3, the rest of the line \"\"\n"),
              std::string::npos)
        << run.out;
}

TEST(E2eCheck, ExitsWithTwoWhenItCannotCheck) {
    Bbs dir;
    CheckRun missing = runcheck({dir.root() + "/nowhere"});
    EXPECT_EQ(missing.code, 2);
    CheckRun nocfg = runcheck({dir.root()});
    EXPECT_EQ(nocfg.code, 2);
    EXPECT_NE(nocfg.out.find("kivado.cfg is missing"), std::string::npos) << nocfg.out;
    CheckRun twoargs = runcheck({dir.root(), dir.root()});
    EXPECT_EQ(twoargs.code, 2);
    EXPECT_EQ(runcheck({"--low", "x", dir.root()}).code, 2);
    EXPECT_EQ(runcheck({dir.root(), "--html"}).code, 2);
    // A listing that cannot be written is no clean check.
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    EXPECT_EQ(runcheck({dir.root()}).code, 0);
    EXPECT_EQ(runcheck({dir.root()}, RunOptions{.full = true}).code, 2);
}

TEST(E2eCheck, DemoFilesAreClean) {
    Bbs dir;
    for (const auto& f : std::filesystem::directory_iterator(DEMO_DIR)) {
        std::filesystem::copy(f.path(), dir.root() + "/" + f.path().filename().string());
    }
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("No warnings."), std::string::npos) << run.out;
}

// Every file's bytes, size and modification time, so that a check that wrote, touched
// or truncated anything shows.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> s;
    for (const auto& f : std::filesystem::directory_iterator(root)) {
        struct stat st = {};
        stat(f.path().c_str(), &st);
        s[f.path().filename().string()] = e2e::readfile(f.path().string()) + "|" + std::to_string(st.st_size) + "|" +
                                          std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec);
    }
    return s;
}

TEST(E2eCheck, ChangesNoFile) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    for (const Case& c : warningcases) {
        for (const auto& [name, bytes] : c.files) ASSERT_TRUE(dir.writefile(name, bytes));
    }
    ASSERT_TRUE(dir.writefile("10$used.dat", crlf({"1000009"})));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "1000001", "$10")));
    auto before = snapshot(dir.root());
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(snapshot(dir.root()), before);
}

// The real door redeems an ID; a second door is killed at the option prompt, after the
// mark and the used list and before the validation log. The check finds the second ID.
TEST(E2eCheck, FindsTheIdOfADoorKilledBeforeItsEntry) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", DEMO_DIR, "--term", "N", "--name", "Jo Caller"}));
        e2e::Script script;
    script.menukeys = {"1"};
    script.id = "1000002";
    {
        PtyDoor door;
        ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
        e2e::drive(door, script);
    }
    CheckRun served = runcheck({bbs.doordir()});
    EXPECT_EQ(served.code, 0) << served.out;
    EXPECT_NE(served.out.find("10$code.dat: 2 unused, 1 used; 10$used.dat: 1 IDs"), std::string::npos) << served.out;
    EXPECT_NE(served.out.find("1 validated"), std::string::npos) << served.out;

    PtyDoor door;
    ASSERT_TRUE(tooptionprompt(door, bbs));
    door.signal(SIGKILL);
    door.waitexit();
    CheckRun killed = runcheck({bbs.doordir()});
    EXPECT_EQ(killed.code, 1) << killed.out;
    EXPECT_NE(killed.out.find("  check and serve: ID 2500003, 25$used.dat line 1\n"), std::string::npos) << killed.out;
}

// --- the web page (--html) ------------------------------------------------------------

// The names in a directory, sorted.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> n;
    for (const auto& f : std::filesystem::directory_iterator(dir)) n.push_back(f.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// The page's warnings as "file: text" (the list items of its warnings list).
std::vector<std::string> pagewarnings(const std::string& page) {
    std::vector<std::string> w;
    const std::string head = "<li><span class=\"file\">";
    for (size_t at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) {
        size_t end = page.find("</li>", at);
        std::string item = page.substr(at + head.size(), end - at - head.size());
        size_t close = item.find("</span>");
        w.push_back(item.substr(0, close) + item.substr(close + 7));
    }
    return w;
}

// The page's element with this id, up to the end of its kind.
std::string pageelement(const std::string& page, const std::string& id, const char* end) {
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    size_t stop = page.find(end, at);
    return page.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

TEST(E2eCheckHtml, ReplacesThePageWhole) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    std::filesystem::create_directory(dir.path("web"));
    ASSERT_TRUE(dir.writefile("web/kivado.html", "the old page"));
    auto door = names(dir.root());
    // A relative FILE is taken from where kivado-check starts, not from the door's directory.
    std::string page = std::filesystem::relative(dir.path("web/kivado.html")).string();
    CheckRun run = runcheck({"--html", page, dir.root()});
    EXPECT_EQ(run.code, 0) << run.out;
    std::string got = e2e::readfile(dir.path("web/kivado.html"));
    EXPECT_EQ(got.compare(0, 15, "<!DOCTYPE html>"), 0) << got.substr(0, 100);
    EXPECT_TRUE(got.ends_with("</body></html>\n")) << got.substr(got.size() > 100 ? got.size() - 100 : 0);
    EXPECT_EQ(names(dir.path("web")), std::vector<std::string>{"kivado.html"});  // no temporary file left
    EXPECT_EQ(names(dir.root()), door);
}

// A page that cannot be written leaves the old one as it was, no temporary file, exit 2.
struct PageFailure {
    const char* name;
    RunOptions run;
    bool pageisdir = false;   // the page's name is a folder whose kivado.html is one too: the rename fails
    bool nocfg = false;       // not a door directory: nothing to show
    bool readonlyweb = false; // the page's directory cannot be written
};

void PrintTo(const PageFailure& c, std::ostream* os) { *os << c.name; }

const PageFailure pagefailures[] = {
    {"DirectoryNotWritable", {.nobody = true}, false, false, true},
    {"WriteFailsMidPage", {.fsizelimit = 1000}},
    {"RenameFails", {}, true},
    {"NotADoorDirectory", {}, false, true},
};

class E2eCheckHtmlFailure : public testing::TestWithParam<PageFailure> {};

TEST_P(E2eCheckHtmlFailure, LeavesTheOldPage) {
    const PageFailure& c = GetParam();
    Bbs dir;
    if (!c.nocfg) {
        ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    }
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001"})));
    std::filesystem::create_directory(dir.path("web"));
    std::string page = dir.path("web/kivado.html");
    std::string old = page, folder = dir.path("web");
    if (c.pageisdir) {
        // A folder given for the page gets kivado.html in it: a directory of that name.
        std::filesystem::create_directories(page + "/kivado.html");
        old = page + "/kivado.html/index.html";
        folder = page;
    }
    ASSERT_TRUE(dir.writefile(old.substr(dir.root().size() + 1), "the old page"));
    // Readable for another user, the page's directory not writable.
    std::filesystem::permissions(dir.root(), std::filesystem::perms(0755));
    RunOptions options = c.run;
    if (options.nobody && geteuid() == 0) {
        // The build may lie where only its owner can enter: user 65534 runs a copy that
        // lies in the test's own directory, open to every user.
        options.bin = dir.path("bin/kivado-check");
        std::filesystem::create_directory(dir.path("bin"));
        std::filesystem::permissions(dir.path("bin"), std::filesystem::perms(0755));
        ASSERT_TRUE(std::filesystem::copy_file(KIVADO_CHECK_BIN, options.bin));
        std::filesystem::permissions(options.bin, std::filesystem::perms(0755));
        if (!nobodycanrun(options.bin))
            GTEST_SKIP() << "user 65534 cannot reach " << options.bin
                         << ": a directory above it is closed to other users (set TMPDIR to one that is open)";
    }
    if (c.readonlyweb) std::filesystem::permissions(dir.path("web"), std::filesystem::perms(0555));
    auto before = names(folder);
    CheckRun run = runcheck({"--html", page, "--low", "5", dir.root()}, options);
    std::filesystem::permissions(dir.path("web"), std::filesystem::perms(0755));
    EXPECT_EQ(run.code, 2) << run.out;
    EXPECT_EQ(e2e::readfile(old), "the old page");
    EXPECT_EQ(names(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckHtmlFailure, testing::ValuesIn(pagefailures),
                         [](const testing::TestParamInfo<PageFailure>& i) { return std::string(i.param.name); });

TEST(E2eCheckHtml, EscapesTextsFromTheFiles) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    // A code-list line no caller can type is named in a warning; the caller's name is in the log table.
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"a<b>&'\"", "a<b>&'\""})));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "1000001", "$10", "<script>x</script> &")));
    CheckRun run = runcheck({"--html", dir.path("page.html"), "--low", "0", dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    std::string page = e2e::readfile(dir.path("page.html"));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"caller\">&lt;script&gt;x&lt;/script&gt; &amp;</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("&quot;a&lt;b&gt;&amp;&#39;&quot;&quot; is no ID a caller can type"), std::string::npos) << page;
}

// The rotated logs are read oldest first: the highest number first (.10 before .9), then
// zolp_log.txt. The listing names them in that order; the page's last entries, newest
// first, come out in the reverse.
TEST(E2eCheckHtml, ReadsTheRotatedLogsOldestFirst) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    const char* const logs[] = {"zolp_log.txt.10", "zolp_log.txt.9", "zolp_log.txt.2", "zolp_log.txt.1", "zolp_log.txt"};
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(dir.writefile(logs[i], entry("[VALIDATED]", std::to_string(1000000 + i), "$10")));
    }
    CheckRun run = runcheck({dir.root()});
    EXPECT_NE(run.out.find("\nValidation log (zolp_log.txt.10, zolp_log.txt.9, zolp_log.txt.2, zolp_log.txt.1, "
                           "zolp_log.txt): 5 validated, 0 without an option, 0 not valid\n"),
              std::string::npos)
        << run.out;
    ASSERT_EQ(runcheck({"--html", dir.path("page.html"), dir.root()}).code, 0);
    std::string page = e2e::readfile(dir.path("page.html"));
    std::vector<std::string> ids;
    const std::string head = "<td class=\"id\">";
    for (size_t at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) {
        ids.push_back(page.substr(at + head.size(), 7));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1000004", "1000003", "1000002", "1000001", "1000000"})) << page;
}

// The stock warnings: a $10 list with 3 unused IDs, a $25 list with none left (its one
// ID redeemed and logged, so nothing else warns).
struct LowCase {
    const char* name;
    std::vector<std::string> args;
    bool html;
    std::vector<std::string> expected;  // each warning: "file: " and the start of its text
};

void PrintTo(const LowCase& c, std::ostream* os) { *os << c.name; }

const LowCase lowcases[] = {
    {"PageWithoutLow", {}, true, {}},  // as the listing: no threshold, no stock warning
    {"PageWithTen", {"--low", "10"}, true,
     {"10$code.dat: 3 unused IDs left, fewer than 10", "25$code.dat: no unused ID left"}},
    {"BelowTheThreshold", {"--low", "4"}, true,
     {"10$code.dat: 3 unused IDs left, fewer than 4", "25$code.dat: no unused ID left"}},
    {"AtTheThreshold", {"--low", "3"}, true, {"25$code.dat: no unused ID left"}},
    {"ZeroTurnsThemOff", {"--low", "0"}, true, {}},
    {"ListingWithLow", {"--low", "4"}, false,
     {"10$code.dat: 3 unused IDs left, fewer than 4", "25$code.dat: no unused ID left"}},
    {"ListingWithoutLow", {}, false, {}},
};

class E2eCheckLow : public testing::TestWithParam<LowCase> {};

TEST_P(E2eCheckLow, WarnsOfATierRunningOut) {
    const LowCase& c = GetParam();
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001", "1000002", "1000003"})));
    ASSERT_TRUE(dir.writefile("25$code.dat", crlf({"*USED* "})));
    ASSERT_TRUE(dir.writefile("25$used.dat", crlf({"2500001"})));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "2500001", "$25")));
    std::vector<std::string> args = c.args;
    if (c.html) args.insert(args.begin(), {"--html", dir.path("page.html")});
    args.push_back(dir.root());
    CheckRun run = runcheck(args);
    EXPECT_EQ(run.code, c.expected.empty() ? 0 : 1) << run.out;
    std::vector<std::string> got;
    if (c.html) {
        got = pagewarnings(e2e::readfile(dir.path("page.html")));
    } else {
        for (const std::string& w : warnings(run.out)) got.push_back(w.substr(8));  // without "WARNING "
    }
    ASSERT_EQ(got.size(), c.expected.size()) << run.out;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].compare(0, c.expected[i].size(), c.expected[i]), 0) << got[i];
    }
    if (c.html) {
        std::string page = e2e::readfile(dir.path("page.html"));
        bool low = !c.expected.empty() && c.expected[0].starts_with("10$");
        EXPECT_NE(page.find(low ? "class=\"warn\" id=\"t1-stock\"" : "class=\"ok\" id=\"t1-stock\""), std::string::npos);
    }
}

// The page and the listing of the same files with the same --low end with the same code.
TEST_P(E2eCheckLow, PageAndListingAgreeOnTheExitCode) {
    const LowCase& c = GetParam();
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001", "1000002", "1000003"})));
    ASSERT_TRUE(dir.writefile("25$code.dat", crlf({"*USED* "})));
    ASSERT_TRUE(dir.writefile("25$used.dat", crlf({"2500001"})));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "2500001", "$25")));
    std::vector<std::string> listing = c.args, page = c.args;
    listing.push_back(dir.root());
    page.insert(page.begin(), {"--html", dir.path("page.html")});
    page.push_back(dir.root());
    CheckRun l = runcheck(listing), h = runcheck(page);
    EXPECT_EQ(h.code, l.code) << l.out;
    EXPECT_EQ(h.code, c.expected.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckLow, testing::ValuesIn(lowcases),
                         [](const testing::TestParamInfo<LowCase>& i) { return std::string(i.param.name); });

// The third tier by its amount: --amount N names it on the page; without it (and no
// xtrn.ini to tell) the page says the amount is unknown; a bad amount is a usage error.
TEST(E2eCheckHtml, NamesTheThirdTierByItsAmount) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("XX$code.dat", crlf({"1500001"})));
    std::string path = dir.path("page.html");
    EXPECT_EQ(runcheck({"--html", path, "--amount", "15", dir.root()}).code, 0);
    std::string page = e2e::readfile(path);
    EXPECT_NE(page.find("<tr><td>$15</td><td class=\"num\" id=\"t3-unused\">1<"), std::string::npos) << page;
    EXPECT_EQ(page.find("unknown: give --amount N"), std::string::npos);
    EXPECT_EQ(runcheck({"--html", path, dir.root()}).code, 0);
    page = e2e::readfile(path);
    EXPECT_NE(page.find("the alternate amount (unknown: give --amount N)"), std::string::npos) << page;
    EXPECT_EQ(page.find("$15"), std::string::npos);
    for (const char* bad : {"0", "x", "-5", "40000"}) {
        EXPECT_EQ(runcheck({"--html", path, "--amount", bad, dir.root()}).code, 2) << bad;
        EXPECT_EQ(runcheck({"--amount", bad, dir.root()}).code, 2) << bad;
    }
}

// --- files the checker cannot read --------------------------------------------------
// The BBS runs doors with umask 077, so the lists and the log the door makes are 0600
// and owned by the BBS's user: a checker run from another account cannot read them. It
// must say so and infer nothing from them: no "never appended" from a used list it could
// not read, no "check and serve" from a log it could not read, no "none left" from a
// code list it could not read. The same for a directory in a file's place and for a read
// that fails (a link to /proc/self/mem, whose first page is never mapped: EIO).

enum class Unreadable { Private, Directory, ReadFails };

struct UnreadableCase {
    const char* name;
    Files files;                       // beside a clean kivado.cfg
    std::string file;                  // the file that cannot be read
    Unreadable how;
    std::vector<std::string> skipped;  // the reconciliation's notes, in order
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

// Two marks, both in the used list and both logged: clean, when every file is read.
const Files twomarks = {{"10$code.dat", crlf({"*USED* ", "*USED* ", "1000003"})},
                        {"10$used.dat", crlf({"1000001", "1000002"})},
                        {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10") + entry("[VALIDATED]", "1000002", "$10")}};

const UnreadableCase unreadablecases[] = {
    {"UsedListPrivate", twomarks, "10$used.dat", Unreadable::Private,
     {"IDs taken without a log entry (check and serve) in 10$used.dat: not looked for, as it could not be read",
      "marks without a used-list line in 10$code.dat: not looked for, as 10$used.dat could not be read",
      "IDs listed twice: 10$used.dat left out, as it could not be read"}},
    {"LogPrivate", twomarks, "zolp_log.txt", Unreadable::Private,
     {"IDs taken without a log entry (check and serve): not looked for, as zolp_log.txt could not be read"}},
    {"CodeListPrivate", twomarks, "10$code.dat", Unreadable::Private,
     {"marks without a used-list line in 10$code.dat: not looked for, as it could not be read",
      "IDs listed twice: 10$code.dat left out, as it could not be read"}},
    {"UsedListIsADirectory", twomarks, "10$used.dat", Unreadable::Directory,
     {"IDs taken without a log entry (check and serve) in 10$used.dat: not looked for, as it could not be read",
      "marks without a used-list line in 10$code.dat: not looked for, as 10$used.dat could not be read",
      "IDs listed twice: 10$used.dat left out, as it could not be read"}},
    {"LogIsADirectory", twomarks, "zolp_log.txt", Unreadable::Directory,
     {"IDs taken without a log entry (check and serve): not looked for, as zolp_log.txt could not be read"}},
    {"UsedListReadFails", twomarks, "10$used.dat", Unreadable::ReadFails,
     {"IDs taken without a log entry (check and serve) in 10$used.dat: not looked for, as it could not be read",
      "marks without a used-list line in 10$code.dat: not looked for, as 10$used.dat could not be read",
      "IDs listed twice: 10$used.dat left out, as it could not be read"}},
    {"LogReadFails", twomarks, "zolp_log.txt", Unreadable::ReadFails,
     {"IDs taken without a log entry (check and serve): not looked for, as zolp_log.txt could not be read"}},
    {"ProfitPrivate",
     [] {
         Files f = twomarks;
         f["profit2.dat"] = std::string(717, '\0');
         return f;
     }(),
     "profit2.dat", Unreadable::Private, {}},
};

// The door's directory under a directory another account can enter, with a copy of the
// checker there that it can run (the build may lie under a directory it cannot enter).
struct ReachableDoor {
    Bbs top;
    std::string door = top.path("door");
    std::string bin = top.path("kivado-check");
    testing::AssertionResult make() {
        std::error_code ec;
        std::filesystem::create_directory(door, ec);
        if (!ec) std::filesystem::copy_file(KIVADO_CHECK_BIN, bin, ec);
        if (ec) return testing::AssertionFailure() << ec.message();
        if (chmod(top.root().c_str(), 0755) != 0 || chmod(door.c_str(), 0755) != 0 || chmod(bin.c_str(), 0755) != 0)
            return testing::AssertionFailure() << "chmod: " << std::strerror(errno);
        return testing::AssertionSuccess();
    }
    testing::AssertionResult write(const std::string& name, const std::string& bytes) {
        return top.writefile("door/" + name, bytes);
    }
};

// Make the door's file unreadable the given way; the reason the checker must give.
std::string makeunreadable(const std::string& path, Unreadable how) {
    std::error_code ec;
    switch (how) {
        case Unreadable::Private:
            // As the BBS leaves it: 0600, its owner root here. Root reads anything, so
            // the check runs as nobody; a test run as another user takes the mode to 0.
            chmod(path.c_str(), geteuid() == 0 ? 0600 : 0);
            return std::strerror(EACCES);
        case Unreadable::Directory:
            std::filesystem::remove(path, ec);
            std::filesystem::create_directory(path, ec);
            return std::strerror(EISDIR);
        case Unreadable::ReadFails:
            std::filesystem::remove(path, ec);
            std::filesystem::create_symlink("/proc/self/mem", path, ec);
            return std::strerror(EIO);
    }
    return "";
}

class E2eCheckUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(E2eCheckUnreadable, SaysCannotReadAndInfersNothing) {
    const UnreadableCase& c = GetParam();
    ReachableDoor d;
    ASSERT_TRUE(d.make());
    ASSERT_TRUE(d.write("kivado.cfg", oneoption()));
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(d.write(name, bytes));
    std::string why = makeunreadable(d.door + "/" + c.file, c.how);
    std::string expected = c.file + ": cannot read " + c.file + ": " + why;
    RunOptions as = {.nobody = true, .bin = d.bin};

    CheckRun run = runcheck({"--low", "1", d.door}, as);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(warnings(run.out), std::vector<std::string>{"WARNING " + expected}) << run.out;
    std::string notes;
    for (const std::string& s : c.skipped) notes += "  skipped: " + s + "\n";
    if (!notes.empty()) {
        EXPECT_NE(run.out.find(notes), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find(": cannot read: " + why), std::string::npos) << run.out;  // where the file is listed
    for (const char* inferred : {"check and serve: ID", "marked: ", "never appended", "0 unused", "bytes, not 717"})
        EXPECT_EQ(run.out.find(inferred), std::string::npos) << inferred << "\n" << run.out;
    // All reconciled only when nothing was left out.
    EXPECT_EQ(run.out.find("every used ID has its entry") == std::string::npos, !c.skipped.empty()) << run.out;

    std::string page = d.top.path("page.html");
    ASSERT_EQ(chmod(d.top.root().c_str(), 0777), 0);  // the page is made beside it, by nobody
    CheckRun html = runcheck({"--html", page, "--low", "1", d.door}, as);
    EXPECT_EQ(html.code, 1) << html.out;
    std::string got = e2e::readfile(page);
    EXPECT_EQ(pagewarnings(got), std::vector<std::string>{expected}) << got;
    for (const char* inferred : {"id=\"unlogged\"", "id=\"straymarks\"", "none left", "id=\"log-missing\"",
                                 "bytes long"})
        EXPECT_EQ(got.find(inferred), std::string::npos) << inferred;
    EXPECT_EQ(got.find("id=\"skipped\"") != std::string::npos, !c.skipped.empty());
    EXPECT_EQ(got.find("id=\"reconciled\"") == std::string::npos, !c.skipped.empty());
    // The callers to serve rest on the log and the used lists: without one of them the
    // figure cannot tell, never "0" or "Nobody waits".
    bool serves = c.file == "zolp_log.txt" || c.file == "10$used.dat";
    std::string figure = serves ? "cannot tell (" + c.file + " could not be read)" : std::string("0");
    EXPECT_NE(run.out.find("\nCallers to serve by hand: " + figure + "\n"), std::string::npos) << run.out;
    std::string headline = serves ? "cannot tell</span> (<span id=\"serve-unread\">" + c.file + "</span> could not be "
                                    "read)</h3>" : std::string("0</span></h3>");
    EXPECT_NE(got.find("Callers to serve: <span id=\"serve-count\">" + headline), std::string::npos)
        << pageelement(got, "serve", "</h3>");
    EXPECT_EQ(got.find("Nobody waits"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckUnreadable, testing::ValuesIn(unreadablecases),
                         [](const testing::TestParamInfo<UnreadableCase>& i) { return std::string(i.param.name); });

// A kivado.cfg the checker cannot read says nothing about the door, which may read it.
TEST(E2eCheckUnreadableCfg, CannotCheckWithoutBlamingTheDoor) {
    ReachableDoor d;
    ASSERT_TRUE(d.make());
    ASSERT_TRUE(d.write("kivado.cfg", oneoption()));
    std::string why = makeunreadable(d.door + "/kivado.cfg", Unreadable::Private);
    CheckRun run = runcheck({d.door}, RunOptions{.nobody = true, .bin = d.bin});
    EXPECT_EQ(run.code, 2) << run.out;
    EXPECT_NE(run.out.find("cannot check: cannot read kivado.cfg: " + why + "\n"), std::string::npos) << run.out;
}

// --- the BBS around the door: doors still running, the amount in xtrn.ini -----------
// A door waits at the option prompt with its ID marked and in the used list, and no
// entry yet: the same files as a door that stopped there. Only the BBS's node records
// tell them apart. The fixture is a BBS as a stock install lays it out, the door in
// xtrn/kivado, where the check finds the control directory as ../../ctrl.

// Node n's record of node.dab: state, activity and program number at their offsets
// (0, 2 and 9), the user number (3) 1.
std::string noderecord(int state, int activity, int program) {
    std::string r(15, '\0');
    r[0] = static_cast<char>(state);
    r[2] = static_cast<char>(activity);
    r[3] = 1;
    r[9] = static_cast<char>(program);
    return r;
}

void setmtime(const std::string& path, time_t secs) {
    struct timespec ts[2] = {{secs, 0}, {secs, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::string ctimeof(time_t t) {
    char buf[32];
    ctime_r(&t, buf);
    return std::string(buf, 24);
}

struct StockBbs {
    Bbs top;
    std::string door = top.path("xtrn/kivado");
    testing::AssertionResult make(const std::string& node1, const std::string& node2 = noderecord(0, 0, 0)) {
        std::error_code ec;
        for (const char* d : {"ctrl", "node1", "node2", "xtrn/kivado"}) std::filesystem::create_directories(top.path(d), ec);
        if (ec) return testing::AssertionFailure() << ec.message();
        auto r = top.writefile("ctrl/node.dab", node1 + node2);
        return r ? top.writefile("xtrn/kivado/kivado.cfg", oneoption()) : r;
    }
};

// The IDs of the listing's lines that start with `head` ("  in progress: ID ").
std::vector<std::string> listed(const std::string& out, const std::string& head) {
    std::vector<std::string> ids;
    for (size_t at = 0; (at = out.find(head, at)) != std::string::npos; at += head.size()) {
        ids.push_back(out.substr(at + head.size(), out.find(',', at) - at - head.size()));
    }
    return ids;
}

constexpr long kNoDropFile = -999999;

struct RunningCase {
    const char* name;
    std::string record;                               // the record of the door's node; the other waits for a call
    long started;                                     // its XTRN.DAT written, in seconds from the used list's write
    std::vector<std::string> used;                    // 10$used.dat, written at 0
    std::vector<std::pair<std::string, long>> logged; // [VALIDATED] entries and their times
    std::vector<std::string> inprogress, checkandserve;
    std::string warning;                              // a warning beyond the check-and-serve ones
    bool nodesfail = false;                           // node.dab is there, but its read fails
    int node = 1;                                     // the door's node: 1, or 2, node.dab's last record
};

void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }

const RunningCase runningcases[] = {
    {"NoDoorRunning", noderecord(3, 0, 0), -100, {"1000001"}, {}, {}, {"1000001"}, ""},
    {"DoorStartedBeforeTheLine", noderecord(3, 8, 1), -100, {"1000001"}, {}, {"1000001"}, {}, ""},
    {"HiddenNodeRunsADoor", noderecord(4, 8, 1), -100, {"1000001"}, {}, {"1000001"}, {}, ""},
    {"DoorStartedAfterTheLine", noderecord(3, 8, 1), 100, {"1000001"}, {}, {}, {"1000001"}, ""},
    // The used list was written since, but the entry of its next line came before the
    // door started: the first line is older still.
    {"LaterLineLoggedBeforeTheStart", noderecord(3, 8, 1), -20, {"1000001", "1000002"}, {{"1000002", -50}}, {},
     {"1000001"}, ""},
    {"LaterLineLoggedAfterTheStart", noderecord(3, 8, 1), -60, {"1000001", "1000002"}, {{"1000002", -50}},
     {"1000001"}, {}, ""},
    // A later line of an ID listed twice tells nothing: its entry may be the other's.
    {"LaterLineListedTwiceTellsNothing", noderecord(3, 8, 1), -20, {"1000001", "1000002", "1000002"},
     {{"1000002", -50}}, {"1000001"}, {}, "WARNING 10$used.dat:3: ID 1000002 was redeemed twice"},
    // An unlogged line between tells nothing: the next line that tells is the third.
    {"UnloggedLineBetween", noderecord(3, 8, 1), -20, {"1000001", "1000002", "1000003"}, {{"1000003", -50}}, {},
     {"1000001", "1000002"}, ""},
    {"AtTheProgramMenu", noderecord(3, 8, 0), -100, {"1000001"}, {}, {}, {"1000001"}, ""},
    // No drop file: the door's start cannot be told, so it may hold any ID.
    {"StartNotKnown", noderecord(3, 8, 1), kNoDropFile, {"1000001"}, {}, {"1000001"}, {}, ""},
    // One door holds one ID at a time.
    {"TwoIdsOneDoor", noderecord(3, 8, 1), -100, {"1000001", "1000002"}, {}, {"1000001", "1000002"}, {},
     "WARNING 10$used.dat: 2 IDs are taken without a log entry while only 1 running doors can still serve them: at "
     "least 1 of these callers were not served"},
    // A node.dab that cannot be read tells nothing: the ID is neither.
    {"NodesCannotBeRead", noderecord(3, 0, 0), -100, {"1000001"}, {}, {}, {},
     "ctrl/node.dab: cannot read ", true},
    // The highest node's record ends the file.
    {"DoorOnTheLastNode", noderecord(3, 8, 1), -100, {"1000001"}, {}, {"1000001"}, {}, "", false, 2},
    // More IDs than a kind's warnings keep, all in progress: none is one to check and serve.
    {"TwelveIdsOneDoor", noderecord(3, 8, 1), -100,
     {"1000001", "1000002", "1000003", "1000004", "1000005", "1000006", "1000007", "1000008", "1000009", "1000010",
      "1000011", "1000012"},
     {},
     {"1000001", "1000002", "1000003", "1000004", "1000005", "1000006", "1000007", "1000008", "1000009", "1000010",
      "1000011", "1000012"},
     {},
     "WARNING 10$used.dat: 12 IDs are taken without a log entry while only 1 running doors can still serve them: at "
     "least 11 of these callers were not served"},
};

class E2eCheckRunning : public testing::TestWithParam<RunningCase> {};

TEST_P(E2eCheckRunning, TellsADoorStillRunningFromOneThatStopped) {
    const RunningCase& c = GetParam();
    StockBbs bbs;
    ASSERT_TRUE(c.node == 1 ? bbs.make(c.record) : bbs.make(noderecord(0, 0, 0), c.record));
    std::string nodedir = "node" + std::to_string(c.node);
    time_t t0 = time(nullptr) - 10000;
    std::vector<std::string> marks(c.used.size(), "*USED* ");
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/10$code.dat", crlf(marks)));
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/10$used.dat", crlf(c.used)));
    std::string log;
    for (const auto& [id, at] : c.logged) log += entry("[VALIDATED]", id, "$10", "Jo Caller", ctimeof(t0 + at));
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/zolp_log.txt", log));
    setmtime(bbs.top.path("xtrn/kivado/10$used.dat"), t0);
    if (c.started != kNoDropFile) {
        ASSERT_TRUE(bbs.top.writefile(nodedir + "/XTRN.DAT", "Jo Caller\n"));
        setmtime(bbs.top.path(nodedir + "/XTRN.DAT"), t0 + c.started);
    }
    if (c.nodesfail) {
        // Its first page is never mapped: the read fails with EIO.
        std::filesystem::remove(bbs.top.path("ctrl/node.dab"));
        std::filesystem::create_symlink("/proc/self/mem", bbs.top.path("ctrl/node.dab"));
    }
    CheckRun run = runcheck({bbs.door});
    EXPECT_EQ(run.out.find("skipped: IDs taken without a log entry (check and serve): not looked for, as node.dab") ==
                  std::string::npos,
              !c.nodesfail)
        << run.out;
    EXPECT_EQ(listed(run.out, "  in progress: ID "), c.inprogress) << run.out;
    EXPECT_EQ(listed(run.out, "  check and serve: ID "), c.checkandserve) << run.out;
    // One warning for each ID to check and serve, and the case's own.
    std::vector<std::string> got = warnings(run.out);
    long toserve = std::count_if(got.begin(), got.end(), [](const std::string& w) {
        return w.starts_with("WARNING 10$used.dat:") && w.find("check and serve") != std::string::npos;
    });
    EXPECT_EQ(toserve, static_cast<long>(c.checkandserve.size())) << run.out;
    EXPECT_EQ(got.size(), c.checkandserve.size() + (c.warning.empty() ? 0 : 1)) << run.out;
    // The count is of the warnings listed: none of them is only counted.
    EXPECT_NE(run.out.find(got.empty() ? std::string("\nNo warnings.\n")
                                       : "\nWarnings: " + std::to_string(got.size()) + "\n"),
              std::string::npos)
        << run.out;
    if (!c.warning.empty()) {
        EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.code, got.empty() ? 0 : 1) << run.out;
    if (!c.inprogress.empty() && c.started != kNoDropFile) {
        EXPECT_NE(run.out.find("node " + std::to_string(c.node) + " runs an external program since " +
                               ctimeof(t0 + c.started)),
                  std::string::npos)
            << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckRunning, testing::ValuesIn(runningcases),
                         [](const testing::TestParamInfo<RunningCase>& i) { return std::string(i.param.name); });

// The real door at the option prompt: its ID is in progress, not to check and serve,
// and stays so after the door is killed while its node record still says it runs (the
// BBS has not yet seen it end). Once the BBS puts the node back at its menu, as it does
// when a door ends, the ID is one to check and serve.
TEST(E2eCheckRunning, ARealDoorAtTheOptionPrompt) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", DEMO_DIR, "--term", "N", "--name", "Jo Caller"}));
    RunOptions withctrl{.sbbsctrl = bbs.path("ctrl")};
    PtyDoor door;
    ASSERT_TRUE(tooptionprompt(door, bbs));
    auto inprogress = [&](const char* when) {
        CheckRun run = runcheck({bbs.doordir()}, withctrl);
        EXPECT_EQ(run.code, 0) << when << "\n" << run.out;
        EXPECT_EQ(listed(run.out, "  in progress: ID "), std::vector<std::string>{"2500003"}) << when << "\n" << run.out;
        EXPECT_EQ(run.out.find("check and serve: ID"), std::string::npos) << when << "\n" << run.out;
    };
    inprogress("running");
    door.signal(SIGKILL);
    EXPECT_EQ(door.waitexit(), "signal 9");
    inprogress("killed");
    std::string dab = e2e::readfile(bbs.path("ctrl/node.dab"));
    ASSERT_TRUE(bbs.writefile("ctrl/node.dab", noderecord(3, 0, 0) + dab.substr(15)));
    CheckRun ended = runcheck({bbs.doordir()}, withctrl);
    EXPECT_EQ(ended.code, 1) << ended.out;
    EXPECT_NE(ended.out.find("  check and serve: ID 2500003, 25$used.dat line 1\n"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.out.find("in progress: ID"), std::string::npos) << ended.out;
}

// --- the rotations of the log, and the door's clock -----------------------------------
// logrotate moves zolp_log.txt aside by the names its settings give (dateext, `extension
// .txt`, a dateformat with the time, numbered) and compresses the rotations, with gzip
// unless told otherwise. Every entry is read, gzip'd ones too: nothing is to check and
// serve, and nothing is uncertain.
TEST(E2eCheckRotations, GzipAndDatedRotationsAreReadLikeTheLog) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"*USED* ", "*USED* ", "*USED* ", "*USED* ", "1000005"})));
    ASSERT_TRUE(dir.writefile("10$used.dat", crlf({"1000001", "1000002", "1000003", "1000004"})));
    ASSERT_TRUE(dir.writefile("zolp_log-20270701.txt", entry("[VALIDATED]", "1000001", "$10")));
    ASSERT_TRUE(dir.writefile("zolp_log-20270801093000.txt", entry("[VALIDATED]", "1000002", "$10")));
    ASSERT_TRUE(dir.writefile("zolp_log.txt.1", entry("[VALIDATED]", "1000003", "$10")));
    ASSERT_EQ(std::system(("gzip -n " + dir.path("zolp_log.txt.1")).c_str()), 0);
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "1000004", "$10")));
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("\nValidation log (zolp_log-20270701.txt, zolp_log-20270801093000.txt, zolp_log.txt.1.gz, "
                           "zolp_log.txt): 4 validated, 0 without an option, 0 not valid\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  every used ID has its entry; no ID is listed twice\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("NOT COMPLETE"), std::string::npos) << run.out;
    ASSERT_EQ(runcheck({"--html", dir.path("page.html"), dir.root()}).code, 0);
    EXPECT_EQ(e2e::readfile(dir.path("page.html")).find("id=\"banner\""), std::string::npos);
}

// A rotation that xz compressed cannot be read: what it holds is unknown, so the figures
// that rest on it say so at the very top of the listing and the page, the IDs without
// an entry are not looked for, and the exit code is 1. Last written before the 30 days,
// it holds none of their sales: those stay complete; before the chart's 24 months, the
// chart too. The stock rests on every log: an old sale tells an ID unused again.
TEST(E2eCheckRotations, ARotationThatCannotBeReadLeavesItsFiguresUncertain) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"*USED* ", "*USED* ", "1000003"})));
    ASSERT_TRUE(dir.writefile("10$used.dat", crlf({"1000001", "1000002"})));
    ASSERT_TRUE(dir.writefile("zolp_log.txt.1.xz", std::string("\xfd" "7zXZ\0\0", 8)));  // 1000001's entry, unseen
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "1000002", "$10")));
    auto expect = [&](const std::string& figures) {
        CheckRun run = runcheck({dir.root()});
        EXPECT_EQ(run.code, 1) << run.out;
        std::string head = "kivado-check: " + dir.root() + "\n\nNOT COMPLETE: a file could not be read; the figures "
                           "resting on it are uncertain (see the warnings):\n  zolp_log.txt.1.xz: " + figures + "\n\n";
        EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
        EXPECT_EQ(warnings(run.out),
                  std::vector<std::string>{"WARNING zolp_log.txt.1.xz: cannot read zolp_log.txt.1.xz: compressed with "
                                           "xz, which kivado-check does not read (it reads gzip, logrotate's own "
                                           "compression); the entries in it are left out: unpack it (unxz "
                                           "zolp_log.txt.1.xz), and let logrotate compress with gzip (no compresscmd)"})
            << run.out;
        EXPECT_EQ(run.out.find("check and serve: ID"), std::string::npos) << run.out;
        CheckRun html = runcheck({"--html", dir.path("page.html"), dir.root()});
        EXPECT_EQ(html.code, 1);
        std::string page = e2e::readfile(dir.path("page.html"));
        EXPECT_NE(page.find("<h1>Kivado: the business at a glance</h1>\n<div class=\"banner\" id=\"banner\">"),
                  std::string::npos)
            << page;
        std::string escaped = figures;
        for (size_t at; (at = escaped.find('\'')) != std::string::npos;) escaped.replace(at, 1, "&#39;");
        EXPECT_NE(page.find("<li><span class=\"unread\">zolp_log.txt.1.xz</span>: " + escaped + "</li>"),
                  std::string::npos)
            << page;
    };
    expect("callers to serve, the $10 stock, $10 sales in 30 days, the days the $10 stock lasts, the chart of the "
           "last 12 months and the year before, the log's counts of entries");
    EXPECT_NE(e2e::readfile(dir.path("page.html")).find("<span id=\"serve-count\">cannot tell</span>"),
              std::string::npos);
    setmtime(dir.path("zolp_log.txt.1.xz"), time(nullptr) - 40 * 86400);
    expect("callers to serve, the $10 stock, the days the $10 stock lasts, the chart of the last 12 months and the "
           "year before, the log's counts of entries");
    setmtime(dir.path("zolp_log.txt.1.xz"), time(nullptr) - 800 * 86400);  // before the chart's 24 months too
    expect("callers to serve, the $10 stock, the days the $10 stock lasts, the log's counts of entries");
}

// TZ for the doors a test runs (they take the tests' environment), put back after it.
struct DoorTz {
    bool had = getenv("TZ") != nullptr;
    std::string old = had ? getenv("TZ") : "";
    explicit DoorTz(const std::string& zone) {
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~DoorTz() {
        had ? setenv("TZ", old.c_str(), 1) : unsetenv("TZ");
        tzset();
    }
};

// A zone's offset from UTC now, as the listing gives it: "UTC+09:00".
std::string offsetnow(const std::string& zone) {
    DoorTz in(zone);
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    long off = tm.tm_gmtoff, a = off < 0 ? -off : off;
    char text[40];
    snprintf(text, sizeof text, "UTC%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return text;
}

// The door runs in the BBS's zone, which it writes its log times in; the check may run
// from cron or a shell in another zone, or be told the door's with --tz.
struct ClockCase {
    const char* name;
    const char* door;     // TZ of the door's runs
    const char* checker;  // TZ of the check's
    const char* named;    // --tz; empty: none
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

const ClockCase clockcases[] = {
    {"TokyoDoorBerlinCheck", "Asia/Tokyo", "Europe/Berlin", ""},
    {"BerlinDoorTokyoCheck", "Europe/Berlin", "Asia/Tokyo", ""},
    {"NewYorkDoorKolkataCheck", "America/New_York", "Asia/Kolkata", ""},
    {"UtcDoorTokyoCheckToldTheZone", "UTC", "Asia/Tokyo", "UTC"},
    // More than a day apart: the door's today is never the checker's.
    {"KiritimatiDoorPagoPagoCheck", "Pacific/Kiritimati", "Pacific/Pago_Pago", ""},
};

class E2eCheckClock : public testing::TestWithParam<ClockCase> {};

// Node 1 waits at the option prompt with 2500003 while node 2 sells 2500001 after it:
// that sale's entry dates 2500003's line, whose door started before: in progress, exit 0,
// and the sale is today's. Then node 1's door is killed and the BBS puts the node back
// at its menu, and node 3 starts a door later than that entry and waits with 2500002:
// 2500003 is one to check and serve, 2500002 in progress.
TEST_P(E2eCheckClock, AWaitingCallerIsInProgressAndAStoppedOneToCheckAndServe) {
    const ClockCase& c = GetParam();
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", DEMO_DIR, "--term", "N", "--name", "Jo Caller"}));
    ASSERT_TRUE(bbs.writefile("door/25$code.dat", crlf({"2500001", "2500002", "2500003", "2500004", "2500005"})));
    ASSERT_TRUE(bbs.dropfilefor(2, "Second Caller", 2));
    ASSERT_TRUE(bbs.dropfilefor(3, "Third Caller", 3));
    DoorTz doorzone(c.door);
    RunOptions checker{.sbbsctrl = bbs.path("ctrl"), .tz = c.checker};
    std::vector<std::string> args = {bbs.doordir()};
    if (*c.named) args.insert(args.begin(), {"--tz", c.named});

    PtyDoor waiting;
    ASSERT_TRUE(tooptionprompt(waiting, bbs));
    {
        e2e::Script sale;
        sale.menukeys = {"2"};
        sale.id = "2500001";
        PtyDoor second;
        ASSERT_TRUE(second.start(bbs.doordir(), {"15"}, "../node2/"));
        ASSERT_EQ(e2e::drive(second, sale), "exit 0");
    }
    ASSERT_TRUE(bbs.removefile("node2/MODUSER.DAT"));  // applied by the BBS as the door ends
    CheckRun first = runcheck(args, checker);
    EXPECT_EQ(first.code, 0) << first.out;
    EXPECT_EQ(listed(first.out, "  in progress: ID "), std::vector<std::string>{"2500003"}) << first.out;
    std::string offset = offsetnow(c.door);
    EXPECT_NE(first.out.find("\nDoor's clock: " + (*c.named ? std::string(c.named) + ", " + offset +
                                                                   " now, as the sysop named it\n"
                                                             : offset + ", from zolp_log.txt's last entry")),
              std::string::npos)
        << first.out;
    std::vector<std::string> page = {"--html", bbs.path("page.html")};
    page.insert(page.end(), args.begin(), args.end());
    EXPECT_EQ(runcheck(page, checker).code, 0);
    EXPECT_NE(e2e::readfile(bbs.path("page.html")).find("<td class=\"num\" id=\"t2-sold30\">1</td>"),
              std::string::npos);

    waiting.signal(SIGKILL);
    EXPECT_EQ(waiting.waitexit(), "signal 9");
    std::string dab = e2e::readfile(bbs.path("ctrl/node.dab"));
    ASSERT_GE(dab.size(), 45u);
    usleep(1100000);  // node 3's start a second after the sale's entry, in whole seconds
    ASSERT_TRUE(bbs.dropfilefor(3, "Third Caller", 3));
    ASSERT_TRUE(bbs.writefile("ctrl/node.dab", noderecord(3, 0, 0) + dab.substr(15, 15) + noderecord(3, 8, 1) +
                                                   dab.substr(45)));
    PtyDoor third;
    ASSERT_TRUE(tooptionprompt(third, bbs, 3, "2500002"));
    CheckRun second = runcheck(args, checker);
    EXPECT_EQ(second.code, 1) << second.out;
    EXPECT_EQ(listed(second.out, "  check and serve: ID "), std::vector<std::string>{"2500003"}) << second.out;
    EXPECT_EQ(listed(second.out, "  in progress: ID "), std::vector<std::string>{"2500002"}) << second.out;
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckClock, testing::ValuesIn(clockcases),
                         [](const testing::TestParamInfo<ClockCase>& i) { return std::string(i.param.name); });

// A zone the system does not know is refused before anything is read.
TEST(E2eCheckClock, AZoneThatIsNoneIsRefused) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    for (const char* zone : {"Mars/Olympus_Mons", "", "Berlin"}) {
        CheckRun run = runcheck({"--tz", zone, dir.root()});
        EXPECT_EQ(run.code, 2) << zone;
        EXPECT_EQ(run.out, "") << zone;
    }
}

// The alternate amount from the door's command line among the BBS's programs.
struct AmountCase {
    const char* name;
    std::string xtrnini;   // ctrl/xtrn.ini; @DOOR@ is the door's directory; empty: none
    std::string expected;  // the listing's line
};

void PrintTo(const AmountCase& c, std::ostream* os) { *os << c.name; }

const AmountCase amountcases[] = {
    {"StartupDirRelativeToCtrl", "[prog:MAIN:KIVADO]\ncmd=./kivado 15 NOLOG\nstartup_dir=../xtrn/kivado\n",
     "Alternate amount: $15, from @CTRL@/xtrn.ini [prog:MAIN:KIVADO]\n"},
    {"OtherDirectoryFirst",
     "[prog:GAMES:KIVADO2]\r\ncmd = ./kivado 20\r\nstartup_dir = ../xtrn/other/\r\n\r\n[prog:MAIN:KV]\r\n"
     "startup_dir = @DOOR@/\r\ncmd = @DOOR@/kivado 25 HACKER\r\n",
     "Alternate amount: $25, from @CTRL@/xtrn.ini [prog:MAIN:KV]\n"},
    {"AnotherProgram", "[prog:MAIN:LORD]\ncmd=./lord 15\nstartup_dir=../xtrn/kivado\n", "Alternate amount: not known"},
    {"NoXtrnIni", "", "Alternate amount: not known"},
};

class E2eCheckAmount : public testing::TestWithParam<AmountCase> {};

TEST_P(E2eCheckAmount, IsTakenFromTheDoorsCommandLine) {
    const AmountCase& c = GetParam();
    StockBbs bbs;
    ASSERT_TRUE(bbs.make(noderecord(0, 0, 0)));
    std::error_code ec;
    std::filesystem::create_directories(bbs.top.path("xtrn/other"), ec);
    std::string ctrl = std::filesystem::canonical(bbs.top.path("ctrl")).string();
    std::string door = std::filesystem::canonical(bbs.door).string();
    auto filled = [&](std::string s) {
        for (const auto& [key, value] : {std::pair{"@DOOR@", door}, std::pair{"@CTRL@", ctrl}}) {
            for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, 6, value);
        }
        return s;
    };
    if (!c.xtrnini.empty()) {
        ASSERT_TRUE(bbs.top.writefile("ctrl/xtrn.ini", filled(c.xtrnini)));
    }
    CheckRun run = runcheck({bbs.door});
    EXPECT_NE(run.out.find(filled(c.expected)), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckAmount, testing::ValuesIn(amountcases),
                         [](const testing::TestParamInfo<AmountCase>& i) { return std::string(i.param.name); });

// --- a caller who pays never ends worse off: the BBS's main.ini ----------------------
// On a stock BBS new users never expire and an expired account drops to level 0, so
// days given to a caller who never expired take the account to level 0 when they end.
// The fixtures are main.ini as the BBS holds these values; @CTRL@ is the control
// directory as the check finds it.

const std::string kStockIni = "[newuser]\nlevel=50\nexpiration_days=0\n[expired]\nlevel=0\n";
const std::string kSafeIni = "[newuser]\nlevel=50\nexpiration_days=0\n[expired]\nlevel=50\n";
// The option's level 60 expires to level 50 instead of the expired level.
const std::string kLevelIni = kStockIni + "[level:60]\nexpireto=50\nmisc=1\n";

// kivado.cfg of one option with the days and the level given; 100 credits, 5 minutes.
std::string daysoption(const std::string& days, const std::string& level) {
    return crlf({"cfg", "1", "One month", level, days, "100", "", "", "", "", "", "", "5", "", "", "", "", "", "",
                 "1"});
}

// The warning of the guide's example: 30 days and no level on a stock BBS.
const std::string kDropToZero =
    "WARNING kivado.cfg:5: $10 option 1 gives 30 days and no level: a caller who never expired (new users: level 50) "
    "drops to level 0 when those days end (SCFG: System -> Expired Account Values -> Level)";

struct ExpiryCase {
    const char* name;
    Files files;                    // the door's, beside 10$code.dat; kivado.cfg: 30 days, no level, unless given
    std::string mainini;            // ctrl/main.ini; "/" a directory in its place; empty: none
    std::vector<std::string> worse; // the warnings, whole
    std::string figure;             // a line of the figure at the top
};

void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }

std::string testdrv(const std::string& level) { return crlf({"Go4It", level}); }

const ExpiryCase expirycases[] = {
    {"DaysOnAStockBbs", {}, kStockIni, {kDropToZero}, "  WORSE OFF kivado.cfg:5: $10 option 1 gives 30 days"},
    {"MainIniWrittenAnyHow", {},
     "; the BBS's own\r\n[NewUser]\r\n  Level = 50 ; new users\r\n  Expiration_Days = 0\r\n\r\n[EXPIRED]\r\n"
     "\tLEVEL\t=\t0\r\n",
     {kDropToZero}, "  @CTRL@/main.ini: new users: level 50, no expiration; an expired account goes to level 0"},
    {"ExpiredLevelOfNewUsers", {{"kivado.cfg", daysoption("30", "60")}}, kSafeIni, {},
     "  no caller ends worse off than before paying (1 redemptions that give days or a level)"},
    {"OptionLevelExpiresToNewUsers", {{"kivado.cfg", daysoption("30", "60")}}, kLevelIni, {},
     "  no caller ends worse off"},
    {"OptionLevelExpiresBelow", {{"kivado.cfg", daysoption("30", "60")}},
     kStockIni + "[level:60]\nexpireto=20\nmisc=1\n",
     {"WARNING kivado.cfg:5: $10 option 1 gives 30 days and level 60: a caller who never expired (new users: level "
      "50) drops to level 20 when those days end (SCFG: System -> Security Level Values -> Level 60 -> Expire To)"},
     ""},
    {"LevelExpiresToAValidationSet", {{"kivado.cfg", daysoption("30", "60")}},
     kStockIni + "[level:60]\nexpireto=3\nmisc=0x2\n", {},
     "  kivado.cfg:4: cannot tell whether a caller drops a level when the days end: $10 option 1 gives 30 days and "
     "level 60, and level 60 expires to validation value set 3 (SCFG: System -> Security Level Values -> Level 60 -> "
     "Expire To), which this check does not follow"},
    {"NoDaysLowerLevel", {{"kivado.cfg", daysoption("0", "20")}}, kSafeIni,
     {"WARNING kivado.cfg:4: $10 option 1 gives 0 days and level 20: a caller who never expired (new users: level "
      "50) drops to level 20 at once (the option's level line: 50 or more, or none, keeps the level)"},
     ""},
    {"NoDaysNoLevel", {{"kivado.cfg", daysoption("0", "")}}, kStockIni, {}, "  nothing to judge"},
    {"LevelTheBbsIgnores", {{"kivado.cfg", daysoption("0", "95")}}, kStockIni, {},
     "  no caller ends worse off than before paying (1 redemptions"},
    {"ExpiredFlagsNewUsersHave", {{"kivado.cfg", daysoption("30", "60")}},
     "[newuser]\nlevel=50\nflags1=3\nflags3=Q\n[expired]\nlevel=50\nflags1=B\nflags3=QZ\n",
     {"WARNING kivado.cfg:5: $10 option 1 gives 30 days and level 60: a caller who never expired (new users: level "
      "50) loses flag set 1 B and flag set 3 Q when those days end (SCFG: System -> Expired Account Values -> Flag "
      "Set #1 to Remove, Flag Set #3 to Remove)"},
     ""},
    {"NewUsersExpireAnyway", {}, "[newuser]\nlevel=50\nexpiration_days=30\n[expired]\nlevel=0\n", {},
     "  new users expire anyway"},
    {"OfferAddsDays", {{"kivado.cfg", daysoption("0", "")}, {"specials.cfg", crlf({"All", "0", "30", "0", "0"})}},
     kStockIni,
     {"WARNING specials.cfg:1: the offer of every day (+30 extra days) with $10 option 1 gives 30 days and no level: "
      "a caller who never expired (new users: level 50) drops to level 0 when those days end (SCFG: System -> "
      "Expired Account Values -> Level)"},
     ""},
    {"OfferOnAnOptionAlreadyWorse", {{"specials.cfg", crlf({"All", "0", "30", "0", "0"})}}, kStockIni, {kDropToZero},
     ""},
    {"TestDriveOnAStockBbs",
     {{"testdrv.dat", testdrv("60")}, {"testdrv.cfg", crlf({"", "3", "", "", "", "", "", "", "", "", "", "", "", "",
                                                             "", ""})}},
     kStockIni,
     {kDropToZero,
      "WARNING testdrv.cfg:2: the test drive (testdrv.cfg) gives 3 days and no level: a caller who never expired (new "
      "users: level 50) drops to level 0 when those days end (SCFG: System -> Expired Account Values -> Level)"},
     ""},
    // The test drive counts even 0 days from now: the date is today.
    {"TestDriveOfNoDays",
     {{"kivado.cfg", daysoption("0", "")}, {"testdrv.dat", testdrv("60")},
      {"testdrv.cfg", crlf({"60", "0", "", "", "", "", "", "", "", "", "", "", "", "", "", ""})}},
     kStockIni,
     {"WARNING testdrv.cfg:2: the test drive (testdrv.cfg) gives 0 days and level 60: a caller who never expired "
      "(new users: level 50) drops to level 0 at the BBS's next daily run (SCFG: System -> Expired Account Values -> "
      "Level)"},
     ""},
    // A new user counts as a subscriber there and is given no test drive.
    {"NewUsersGetNoTestDrive",
     {{"kivado.cfg", daysoption("0", "")}, {"testdrv.dat", testdrv("50")},
      {"testdrv.cfg", crlf({"60", "3", "", "", "", "", "", "", "", "", "", "", "", "", "", ""})}},
     kStockIni, {}, "  nothing to judge"},
    {"MainIniMissing", {}, "", {}, "  cannot tell whether a caller drops a level when the days end: @CTRL@/main.ini is "
                                   "missing"},
    {"MainIniUnreadable", {}, "/", {"WARNING @CTRL@/main.ini: cannot read @CTRL@/main.ini: Is a directory"},
     "  cannot tell whether a caller drops a level when the days end: cannot read @CTRL@/main.ini: Is a directory"},
    {"MainIniWithoutTheExpiredLevel", {}, "[newuser]\nlevel=50\n", {},
     "  cannot tell whether a caller drops a level when the days end: @CTRL@/main.ini holds no level in [expired]"},
};

// The lines of the listing's figure at its top, from its heading to the options.
std::string figure(const std::string& out) {
    size_t from = out.find("\nWhen the days end\n");
    size_t to = out.find("\nSubscription options\n");
    return from == std::string::npos || to == std::string::npos ? std::string() : out.substr(from, to - from);
}

class E2eCheckExpiry : public testing::TestWithParam<ExpiryCase> {};

TEST_P(E2eCheckExpiry, WarnsOfEachRedemptionThatLeavesACallerWorseOff) {
    const ExpiryCase& c = GetParam();
    StockBbs bbs;
    ASSERT_TRUE(bbs.make(noderecord(0, 0, 0)));
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/kivado.cfg", daysoption("30", "")));
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/10$code.dat", crlf({"1000001"})));
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/" + name, bytes));
    if (c.mainini == "/") {
        std::filesystem::create_directory(bbs.top.path("ctrl/main.ini"));
    } else if (!c.mainini.empty()) {
        ASSERT_TRUE(bbs.top.writefile("ctrl/main.ini", c.mainini));
    }
    std::string ctrl = std::filesystem::canonical(bbs.top.path("ctrl")).string();
    auto filled = [&](std::string s) {
        for (size_t at; (at = s.find("@CTRL@")) != std::string::npos;) s.replace(at, 6, ctrl);
        return s;
    };
    CheckRun run = runcheck({bbs.door});
    std::vector<std::string> want;
    for (const std::string& w : c.worse) want.push_back(filled(w));
    EXPECT_EQ(warnings(run.out), want) << run.out;
    EXPECT_EQ(run.code, want.empty() ? 0 : 1) << run.out;
    std::string top = figure(run.out);
    EXPECT_NE(top.find(filled(c.figure)), std::string::npos) << top;
    // Each warning of a caller worse off stands in the figure too, where the sysop looks first.
    for (const std::string& w : want) {
        if (w.find("cannot read") == std::string::npos) {
            EXPECT_NE(top.find("  WORSE OFF " + w.substr(8) + "\n"), std::string::npos) << top;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckExpiry, testing::ValuesIn(expirycases),
                         [](const testing::TestParamInfo<ExpiryCase>& i) { return std::string(i.param.name); });

// Without the BBS's control directory nothing can be told, and the figure says so
// rather than look like a clean bill.
TEST(E2eCheckExpiryUnknown, NoControlDirectory) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", daysoption("30", "")));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001"})));
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(figure(run.out).find("  cannot tell whether a caller drops a level when the days end: no BBS control "
                                   "directory found (--ctrl, SBBSCTRL, ../../ctrl)\n"),
              std::string::npos)
        << run.out;
}

// The starter set and the demo's files, on a stock BBS and on one whose expired level
// is the new users' level. The starter's option gives only what the BBS never takes back.
TEST(E2eCheckExpiry, StarterAndDemoOnStockAndSafeBbs) {
    struct Set {
        const char* name;
        const char* dir;
        std::vector<std::string> stock;  // the warnings on a stock BBS, as "file:line"
    };
    const Set sets[] = {
        {"starter", STARTER_DIR, {}},
        {"demo", DEMO_DIR,
         {"10$code.cfg:6", "10$code.cfg:23", "25$code.cfg:7", "25$code.cfg:24", "25$code.cfg:41", "XX$code.cfg:6",
          "XX$code.cfg:23", "testdrv.cfg:2"}},
    };
    for (const Set& set : sets) {
        for (const std::string* ini : {&kStockIni, &kSafeIni}) {
            SCOPED_TRACE(std::string(set.name) + (ini == &kStockIni ? " on a stock BBS" : " with the expired level 50"));
            StockBbs bbs;
            ASSERT_TRUE(bbs.make(noderecord(0, 0, 0)));
            for (const auto& f : std::filesystem::directory_iterator(set.dir)) {
                std::filesystem::copy(f.path(), bbs.door + "/" + f.path().filename().string(),
                                      std::filesystem::copy_options::overwrite_existing);
            }
            // The starter has no code list: with one, its option is offered.
            if (!std::filesystem::exists(bbs.door + "/10$code.dat")) {
                ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/10$code.dat", crlf({"1000001"})));
            }
            ASSERT_TRUE(bbs.top.writefile("ctrl/main.ini", *ini));
            CheckRun run = runcheck({bbs.door});
            std::vector<std::string> got;
            for (const std::string& w : warnings(run.out)) got.push_back(w.substr(8, w.find(": ") - 8));
            std::vector<std::string> want = ini == &kStockIni ? set.stock : std::vector<std::string>{};
            EXPECT_EQ(got, want) << run.out;
            EXPECT_EQ(run.code, want.empty() ? 0 : 1) << run.out;
        }
    }
}

// The page's headline says it first, above the money and the stock; the page's exit
// code is the listing's.
TEST(E2eCheckExpiry, ThePageSaysItInItsHeadline) {
    StockBbs bbs;
    ASSERT_TRUE(bbs.make(noderecord(0, 0, 0)));
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/kivado.cfg", daysoption("30", "")));
    ASSERT_TRUE(bbs.top.writefile("xtrn/kivado/10$code.dat", crlf({"1000001"})));
    ASSERT_TRUE(bbs.top.writefile("ctrl/main.ini", kStockIni));
    std::string page = bbs.top.path("page.html");
    CheckRun run = runcheck({"--html", page, bbs.door});
    EXPECT_EQ(run.code, 1);
    std::string html = e2e::readfile(page);
    size_t worse = html.find("<ul id=\"expiry-worse\">\n<li class=\"worse\"><span class=\"where\">kivado.cfg:5</span> "
                             "$10 option 1 gives 30 days and no level: a caller who never expired (new users: level "
                             "50) drops to level 0 when those days end (SCFG: System -&gt; Expired Account Values "
                             "-&gt; Level)</li>");
    ASSERT_NE(worse, std::string::npos) << html;
    EXPECT_LT(worse, html.find("id=\"stock\""));
    EXPECT_LT(worse, html.find("id=\"profit-missing\""));
    EXPECT_NE(html.find("kivado.cfg:5</span>: $10 option 1 gives 30 days", worse), std::string::npos)
        << "also among the warnings";
    // Once the expired level is the new users', the headline says no caller ends worse off.
    ASSERT_TRUE(bbs.top.writefile("ctrl/main.ini", kSafeIni));
    EXPECT_EQ(runcheck({"--html", page, bbs.door}).code, 0);
    html = e2e::readfile(page);
    EXPECT_NE(html.find("id=\"expiry-ok\""), std::string::npos) << html;
    EXPECT_EQ(html.find("id=\"expiry-worse\""), std::string::npos) << html;
}

// --- callers to serve: the node directories, how long each has waited; the chart ------

// Noon of the local day `months` months and `days` days before today (the day of the
// month at most 28, so that every month has it), as seconds.
time_t noonbefore(int months, int days) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    t.tm_mon -= months;
    t.tm_mday = std::min(t.tm_mday, 28) - days;
    t.tm_hour = 12;
    t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    return mktime(&t);
}

// "today", or "1 day" when the file was written on the day before (a test run across
// midnight).
std::string waitedsince(time_t t) {
    time_t now = time(nullptr);
    struct tm a, b;
    localtime_r(&t, &a);
    localtime_r(&now, &b);
    return a.tm_yday == b.tm_yday && a.tm_year == b.tm_year ? "today" : "1 day";
}

// The BBS goes away while the paid caller sits at the thank-you pause: the log says
// [VALIDATED], and the door's MODUSER.DAT stays in the node directory, never applied.
// While node.dab says the node still runs the program, the BBS may yet apply it: no
// finding. Once the record is reset, as a restarted BBS leaves it, the listing and the
// page name the caller to check and serve with what the change gives, and exit 1.
TEST(E2eCheckServe, AChangeTheBbsNeverAppliedIsACallerToServe) {
    Bbs bbs;
    ASSERT_TRUE(e2e::paidandbbsgone(bbs));
    struct stat st;
    ASSERT_EQ(stat(bbs.path("node1/MODUSER.DAT").c_str(), &st), 0);

    RunOptions withctrl{.sbbsctrl = bbs.path("ctrl")};
    CheckRun running = runcheck({bbs.doordir()}, withctrl);
    EXPECT_EQ(running.code, 0) << running.out;
    EXPECT_NE(running.out.find("\nCallers to serve by hand: 0\n  none\n"), std::string::npos) << running.out;
    EXPECT_EQ(running.out.find("MODUSER.DAT"), std::string::npos) << running.out;

    std::string dab = e2e::readfile(bbs.path("ctrl/node.dab"));
    ASSERT_GE(dab.size(), 15u);
    ASSERT_TRUE(bbs.writefile("ctrl/node.dab", std::string(15, '\0') + dab.substr(15)));
    std::string file = std::filesystem::canonical(bbs.path("node1/MODUSER.DAT")).string();
    // Option 1 of the samples' kivado.cfg: level 60, 30 days, flag S.
    std::string finding = "node 1: MODUSER.DAT of " + ctimeof(st.st_mtime) +
                          " was never applied by the BBS (the program that wrote it ended without the BBS taking it): "
                          "it gives Jo Caller (user 7) level 60, expiration 2030-02-09, flag set 1 +S; check the "
                          "account and make the change by hand where it is not there";
    std::string waited = waitedsince(st.st_mtime);
    CheckRun stopped = runcheck({bbs.doordir()}, withctrl);
    EXPECT_EQ(stopped.code, 1) << stopped.out;
    EXPECT_NE(stopped.out.find("\nCallers to serve by hand: 1\n  check and serve: " + finding + "; waited: " + waited +
                               "\n"),
              std::string::npos)
        << stopped.out;
    EXPECT_EQ(warnings(stopped.out), std::vector<std::string>{"WARNING " + file + ": " + finding}) << stopped.out;

    std::string page = bbs.path("page.html");
    CheckRun html = runcheck({"--html", page, bbs.doordir()}, withctrl);
    EXPECT_EQ(html.code, 1);
    std::string got = e2e::readfile(page);
    EXPECT_NE(got.find("<h3 id=\"serve\" class=\"warn\">Callers to serve: <span id=\"serve-count\">1</span>"),
              std::string::npos)
        << pageelement(got, "serve", "</h3>");
    std::string changes = pageelement(got, "nodechanges", "</ul>");
    EXPECT_NE(changes.find("<li><span class=\"caller\">Jo Caller</span>, <span class=\"waited\">" + waited +
                           "</span>: <span class=\"change\">node 1: MODUSER.DAT of "),
              std::string::npos)
        << changes;
    EXPECT_NE(changes.find("level 60, expiration 2030-02-09, flag set 1 +S"), std::string::npos) << changes;
}

// Callers who paid and got no option, logged at known days: the headline is red and
// says how long each has waited; the listing says the same.
TEST(E2eCheckServe, TheHeadlineSaysHowLongEachCallerHasWaited) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[NO OPTION]", "2500005", "$25", "Ann Early", ctimeof(noonbefore(10, 0))) +
                                                  entry("[NO OPTION]", "1000006", "$10", "Bo Later", ctimeof(noonbefore(0, 3))) +
                                                  entry("[NO OPTION]", "1500007", "$15", "Cy Today", ctimeof(time(nullptr)))));
    CheckRun run = runcheck({"--amount", "15", dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("\nCallers to serve by hand: 3\n  serve by hand: Ann Early paid $25 (ID 2500005, " +
                           ctimeof(noonbefore(10, 0)) + "), zolp_log.txt line 1; waited: 10 months\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("zolp_log.txt line 2; waited: 3 days\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("zolp_log.txt line 3; waited: today\n"), std::string::npos) << run.out;

    std::string page = dir.path("page.html");
    ASSERT_EQ(runcheck({"--html", page, "--amount", "15", dir.root()}).code, 1);
    std::string got = e2e::readfile(page);
    EXPECT_NE(got.find("<h3 id=\"serve\" class=\"warn\">Callers to serve: <span id=\"serve-count\">3</span>"),
              std::string::npos)
        << pageelement(got, "serve", "</h3>");
    std::string serve = pageelement(got, "toserve", "</ul>");
    for (const char* item : {"Ann Early</span>, <span class=\"paid\">$25</span>, <span class=\"waited\">10 months</span>",
                             "Bo Later</span>, <span class=\"paid\">$10</span>, <span class=\"waited\">3 days</span>",
                             "Cy Today</span>, <span class=\"paid\">$15</span>, <span class=\"waited\">today</span>"}) {
        EXPECT_NE(serve.find(item), std::string::npos) << item << "\n" << serve;
    }
}

// The chart in dollars from the log: this month against the same month a year before,
// the year before's sales from the log's own entries, and "no record" for the months
// before the log's first day.
TEST(E2eCheckServe, TheChartTakesTheYearBeforeFromTheLog) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    time_t first = noonbefore(13, 0), yearago = noonbefore(12, 0), today = time(nullptr);
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[VALIDATED]", "1000001", "$10", "Ann", ctimeof(first)) +
                                                  entry("[VALIDATED]", "2500001", "$25", "Bo", ctimeof(yearago)) +
                                                  entry("[VALIDATED]", "2500002", "$25", "Cy", ctimeof(yearago)) +
                                                  entry("[VALIDATED]", "2500003", "$25", "Di", ctimeof(today))));
    std::string page = dir.path("page.html");
    CheckRun run = runcheck({"--html", page, dir.root()});
    EXPECT_EQ(run.code, 0) << run.out;
    std::string svg = pageelement(e2e::readfile(page), "chart", "</svg>");
    struct tm t, f;
    localtime_r(&today, &t);
    localtime_r(&first, &f);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char bar[32];
    auto height = [&](const char* id) {
        size_t at = svg.find(std::string("id=\"") + id + "\"");
        size_t h = svg.find("height=\"", at);
        return at == std::string::npos ? -1.0 : std::atof(svg.c_str() + h + 8);
    };
    std::snprintf(bar, sizeof bar, "c-m%02d-before-t2", t.tm_mon + 1);
    EXPECT_NE(svg.find(std::string(bar) + "\" class=\"b2 before\""), std::string::npos) << svg;
    EXPECT_NE(svg.find(std::string(">") + months[t.tm_mon] + " " + std::to_string(1899 + t.tm_year) +
                       ", $25: 2 IDs, $50.00</title>"),
              std::string::npos)
        << svg;
    double before = height(bar);
    std::snprintf(bar, sizeof bar, "c-m%02d-now-t2", t.tm_mon + 1);
    EXPECT_NEAR(height(bar) * 2, before, 0.02) << "$25 against $50, in dollars";
    EXPECT_GT(before, 0);
    // The month of the first entry has its record, the one before it none.
    std::snprintf(bar, sizeof bar, "c-m%02d-before-t1", f.tm_mon + 1);
    EXPECT_GT(height(bar), 0) << svg;
    std::snprintf(bar, sizeof bar, "c-m%02d-before-none", (f.tm_mon + 11) % 12 + 1);
    EXPECT_NE(svg.find(bar), std::string::npos) << svg;
    std::vector<std::string> scale;
    for (size_t at = svg.find("class=\"scale\">"); at != std::string::npos; at = svg.find("class=\"scale\">", at + 1))
        scale.push_back(svg.substr(at + 14, svg.find('<', at) - at - 14));
    EXPECT_EQ(scale, (std::vector<std::string>{"$0", "$20", "$40", "$60"}));
}

}  // namespace

namespace {

// ---- The lists at any size, and the reconciliation both ways ----

// From the log to the lists: a [VALIDATED] entry whose ID its tier's code list shows
// unused again (a list restored or imported again) can be sold twice.
const Case bothwayscases[] = {
    {"ValidatedIdUnusedAgain",
     {{"10$code.dat", crlf({"1000002", "1000001"})},
      {"zolp_log.txt", entry("[NOT VALID]", "1000009", "$10") + entry("[VALIDATED]", "1000001", "$10")}},
     {"WARNING 10$code.dat:2: ID 1000001 was sold ([VALIDATED] entry $10, Mon Jan  2 12:00:00 1995) and 10$code.dat "
      "shows it unused again (a code list restored or imported again?): it can be redeemed and sold a second time; "
      "mark it used (10$code.dat line 2, zolp_log.txt line 2)"}},
    {"ValidatedTwiceToldOnce",
     {{"10$code.dat", crlf({"1000001"})},
      {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10") + entry("[VALIDATED]", "1000001", "$10")}},
     // unused again once, at its first entry; the second entry is a second sale, paid once
     {"WARNING 10$code.dat:1: ID 1000001 was sold ([VALIDATED] entry $10, Mon Jan  2 12:00:00 1995) and ",
      "WARNING zolp_log.txt:2: ID 1000001 sold twice: one payment"}},
    {"ValidatedForAnotherTier",
     {{"25$code.dat", crlf({"1000001"})}, {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10")}}, {}},
    {"NoOptionEntrySoldNothing",
     {{"10$code.dat", crlf({"1000001"})}, {"zolp_log.txt", entry("[NO OPTION]", "1000001", "$10")}},
     // no ID sold twice; the caller who paid and got nothing is one to serve
     {"WARNING zolp_log.txt:1: serve by hand: Jo Caller paid $10 (ID 1000001, Mon Jan  2 12:00:00 1995) and was not "
      "served: the caller left before choosing an option, or the account change could not be put in place; serve the "
      "caller by hand, then add the ID to served.txt"}},
    {"SameDigitsOtherLength",
     {{"10$code.dat", crlf({"01000001", "0100000"})}, {"zolp_log.txt", entry("[VALIDATED]", "100000", "$10")}},
     {"WARNING 10$code.dat:1: \"01000001\" is no ID a caller can type"}},
};

class E2eCheckBothWays : public testing::TestWithParam<Case> {};

TEST_P(E2eCheckBothWays, FindsSoldIdsUnusedAgain) {
    CheckRun run;
    ASSERT_TRUE(runcase(GetParam(), run));
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckBothWays, testing::ValuesIn(bothwayscases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// ---- The stock that is really there ----
// The stock is the IDs never sold: a code list restored from a backup, or an ID list
// imported twice, holds lines that are no stock. The listing's line under the tier and
// the page's headline say the same.

// A day from today as the stock's reorder column writes it ("3 Feb 2027").
std::string dayfromnow(int days) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm t = {};
    localtime_r(&now, &t);
    t.tm_mday += days;
    t.tm_hour = 12;  // clear of a change of the clock
    mktime(&t);
    return std::to_string(t.tm_mday) + " " + months[t.tm_mon] + " " + std::to_string(t.tm_year + 1900);
}

// The listing's stock line of a tier: the one after the line naming its code list.
std::string stockline(const std::string& out, const std::string& codes) {
    size_t at = out.find(" " + codes + ": ");
    if (at == std::string::npos) return "";
    size_t from = out.find('\n', at) + 1;
    return out.substr(from, out.find('\n', from) - from);
}

// The text of the page's element with the id, and its class.
std::string cell(const std::string& page, const std::string& id) {
    size_t at = page.find("id=\"" + id + "\">");
    if (at == std::string::npos) return "<no " + id + ">";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find('<', at) - at);
}
std::string cellclass(const std::string& page, const std::string& id) {
    size_t at = page.find("\" id=\"" + id + "\">");
    size_t from = at == std::string::npos ? at : page.rfind("class=\"", at);
    return from == std::string::npos ? "" : page.substr(from + 7, at - from - 7);
}

// What a tier's stock shows, in the listing and on the page alike.
struct StockShown {
    std::string stock, sold30, lasts, reorder, status;  // reorder "": none
};

testing::AssertionResult showsstock(const std::string& out, const std::string& page, int tier, const StockShown& s) {
    static const char* const codes[] = {"10$code.dat", "25$code.dat", "XX$code.dat"};
    std::string want = "            in stock: " + s.stock + "; sold in 30 days: " + s.sold30 + "; lasts: " + s.lasts +
                       (s.reorder.empty() ? "" : "; reorder: " + s.reorder) + "; status: " + s.status;
    std::string got = stockline(out, codes[tier - 1]);
    if (got != want) return testing::AssertionFailure() << "listing:\n" << got << "\nexpected\n" << want;
    std::string k = "t" + std::to_string(tier);
    std::vector<std::string> cells = {cell(page, k + "-unused"), cell(page, k + "-sold30"), cell(page, k + "-days"),
                                      cell(page, k + "-reorder"), cell(page, k + "-stock")};
    std::vector<std::string> expected = {s.stock, s.sold30, s.lasts, s.reorder.empty() ? "-" : s.reorder, s.status};
    if (cells != expected) return testing::AssertionFailure() << "page: " << testing::PrintToString(cells);
    return testing::AssertionSuccess();
}

// The number of the first line of the file that holds the text (0: none).
long lineof(const std::string& file, const std::string& text) {
    long line = 1;
    for (size_t at = 0; at < file.size(); line++) {
        size_t end = file.find('\n', at);
        if (file.substr(at, end - at).find(text) != std::string::npos) return line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return 0;
}

// Three IDs sold by the real door, then the code list copied back from its backup: each
// sold ID is one warning at its line, naming its used-list line and its log entry; the
// stock is the three never sold, the days and the reorder day come from them, and the
// status is never "enough". Marked used again, the list is clean.
TEST(E2eCheckStock, ARestoredCodeListCountsOnlyTheIdsNeverSold) {
    Bbs bbs;
    ASSERT_TRUE(bbs.layout({"--samples", DEMO_DIR, "--term", "N", "--name", "Jo Caller"}));
    std::vector<std::string> ids;
    for (int i = 1; i <= 6; i++) ids.push_back(std::to_string(1000000 + i));
    const std::string backup = crlf(ids);
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", backup));
    const std::vector<std::string> sold = {"1000002", "1000004", "1000005"};
    for (const std::string& id : sold) {
        e2e::Script script;
        script.menukeys = {"1"};
        script.id = id;
        PtyDoor door;
        ASSERT_TRUE(door.start(bbs.doordir(), {"15"}, "../node1/"));
        e2e::drive(door, script);
    }
    CheckRun sales = runcheck({"--low", "2", bbs.doordir()});
    EXPECT_EQ(sales.code, 0) << sales.out;
    EXPECT_NE(sales.out.find("in stock: 3; sold in 30 days: 3; lasts: 30 days; reorder: " + dayfromnow(11) +
                             "; status: enough"),
              std::string::npos)
        << sales.out;

    ASSERT_TRUE(bbs.writefile("door/10$code.dat", backup));
    std::string page = bbs.path("page.html");
    CheckRun run = runcheck({"--low", "2", bbs.doordir()}), html = runcheck({"--html", page, "--low", "2", bbs.doordir()});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(html.code, 1);
    std::string log = e2e::readfile(bbs.path("door/zolp_log.txt"));
    std::vector<std::string> got = warnings(run.out);
    ASSERT_EQ(got.size(), sold.size()) << run.out;
    for (size_t k = 0; k < sold.size(); k++) {
        long codeline = std::find(ids.begin(), ids.end(), sold[k]) - ids.begin() + 1;
        long logline = lineof(log, "ID " + sold[k] + " ");
        ASSERT_GT(logline, 0) << log;
        std::string head = "WARNING 10$code.dat:" + std::to_string(codeline) + ": ID " + sold[k] +
                           " was sold ([VALIDATED] entry $10, ";
        std::string tail = "mark it used (10$code.dat line " + std::to_string(codeline) + ", 10$used.dat line " +
                           std::to_string(k + 1) + ", zolp_log.txt line " + std::to_string(logline) + ")";
        EXPECT_TRUE(got[k].starts_with(head) && got[k].ends_with(tail)) << got[k] << "\nexpected\n" << head << "..." << tail;
    }
    std::string shown = e2e::readfile(page);
    EXPECT_TRUE(showsstock(run.out, shown, 1, {"3", "3", "30 days", dayfromnow(11), "6 lines, 3 already sold: mark them used"}));
    EXPECT_EQ(cellclass(shown, "t1-stock"), "warn");
    EXPECT_EQ(std::vector<std::string>({cell(shown, "t1-lines"), cell(shown, "t1-soldagain"), cell(shown, "t1-instock")}),
              std::vector<std::string>({"6", "3", "3"}));
    EXPECT_EQ(pagewarnings(shown).size(), sold.size());

    // Marked used as the warnings say: clean again.
    std::vector<std::string> marked = ids;
    for (const std::string& id : sold) *std::find(marked.begin(), marked.end(), id) = "*USED* ";
    ASSERT_TRUE(bbs.writefile("door/10$code.dat", crlf(marked)));
    CheckRun fixed = runcheck({"--low", "2", bbs.doordir()});
    EXPECT_EQ(fixed.code, 0) << fixed.out;
    EXPECT_NE(fixed.out.find("status: enough"), std::string::npos) << fixed.out;
}

// The stock from files laid out here: an ID list imported twice, a list both restored and
// imported twice, and a rate that a log that cannot be read leaves incomplete.
struct StockCase {
    const char* name;
    Files files;                        // beside a clean kivado.cfg
    int tier;
    StockShown shown;
    std::vector<std::string> expected;  // each warning: its start
};

void PrintTo(const StockCase& c, std::ostream* os) { *os << c.name; }

std::vector<StockCase> stockcases() {
    std::string today = ctimeof(time(nullptr));
    std::vector<std::string> twenty, doubled;
    for (int i = 1; i <= 20; i++) twenty.push_back(std::to_string(2500000 + i));
    std::vector<std::string> imported = twenty;
    imported.insert(imported.end(), twenty.begin(), twenty.begin() + 10);
    return {
        {"ImportedTwice",
         {{"25$code.dat", crlf(imported)}},
         2,
         {"20", "0", "no sales in 30 days", "", "30 lines, 10 on two lines or more: remove the second lines"},
         {"WARNING 25$code.dat:21: ID 2500001 is in the code list twice: it can be redeemed twice (25$code.dat line 1, "
          "25$code.dat line 21)",
          "WARNING 25$code.dat:22: ID 2500002 ", "WARNING 25$code.dat:23: ", "WARNING 25$code.dat:24: ",
          "WARNING 25$code.dat:25: ", "WARNING 25$code.dat:26: ", "WARNING 25$code.dat:27: ", "WARNING 25$code.dat:28: ",
          "WARNING 25$code.dat:29: ", "WARNING 25$code.dat:30: ID 2500010 is in the code list twice"}},
        {"RestoredAndImportedTwice",
         {{"10$code.dat", crlf({"1000001", "1000002", "1000003", "1000004", "1000001", "1000002", "1000003", "1000004"})},
          {"10$used.dat", crlf({"1000001", "1000002"})},
          {"zolp_log.txt", entry("[VALIDATED]", "1000001", "$10", "Jo Caller", today) +
                               entry("[VALIDATED]", "1000002", "$10", "Jo Caller", today)}},
         1,
         {"2", "2", "30 days", dayfromnow(16),
          "8 lines, 2 already sold, 4 on two lines or more: mark the sold ones used, remove the second lines"},
         {"WARNING 10$code.dat:1: ID 1000001 was sold ([VALIDATED] entry $10, " + today +
              ") and 10$code.dat shows it unused again (a code list restored or imported again?): it can be redeemed "
              "and sold a second time; mark it used on one line and remove the others (10$code.dat line 1, 10$code.dat "
              "line 5, 10$used.dat line 1, zolp_log.txt line 1)",
          "WARNING 10$code.dat:2: ID 1000002 was sold ",
          "WARNING 10$code.dat:7: ID 1000003 is in the code list twice: it can be redeemed twice (10$code.dat line 3, "
          "10$code.dat line 7)",
          "WARNING 10$code.dat:8: ID 1000004 is in the code list twice"}},
        {"IncompleteRate",
         {{"10$code.dat", crlf({"1000001", "1000002", "1000003"})},
          {"zolp_log.txt", entry("[VALIDATED]", "1000009", "$10", "Jo Caller", today)},
          {"zolp_log.txt.1.gz", "\x1f\x8b"}},
         1,
         {"3", "incomplete", "incomplete", "incomplete", "incomplete: cannot read zolp_log.txt.1.gz"},
         {"WARNING zolp_log.txt.1.gz: cannot read zolp_log.txt.1.gz: ends inside its data"}},
    };
}

class E2eCheckStockFiles : public testing::TestWithParam<StockCase> {};

TEST_P(E2eCheckStockFiles, ShowTheIdsNeverSold) {
    const StockCase& c = GetParam();
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(dir.writefile(name, bytes));
    CheckRun run = runcheck({"--low", "1", dir.root()});
    CheckRun html = runcheck({"--html", dir.path("page.html"), "--low", "1", dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(html.code, 1);
    EXPECT_TRUE(showsstock(run.out, e2e::readfile(dir.path("page.html")), c.tier, c.shown)) << run.out;
    std::vector<std::string> got = warnings(run.out);
    ASSERT_EQ(got.size(), c.expected.size()) << run.out;
    for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(got[i].starts_with(c.expected[i])) << got[i];
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckStockFiles, testing::ValuesIn(stockcases()),
                         [](const testing::TestParamInfo<StockCase>& i) { return std::string(i.param.name); });

// Code-list lines that no caller can type (the ID prompt takes 1 to 7 digits): each is
// warned of with its line and left out of the unused count, which the door's own count
// would include.
struct UntypeableCase {
    const char* name;
    std::string line;     // between two good IDs
    const char* shown;    // as the warning quotes it
};

void PrintTo(const UntypeableCase& c, std::ostream* os) { *os << c.name; }

const UntypeableCase untypeablecases[] = {
    {"Letters", "10O0001", "10O0001"},
    {"TrailingBlank", "1000003 ", "1000003 "},
    {"EightDigits", "10000031", "10000031"},
    {"HeaderLine", "Subscription IDs", "Subscription IDs"},
    {"EmptyLine", "", ""},
    {"Tab", "\t1000003", "\\t1000003"},
};

class E2eCheckUntypeable : public testing::TestWithParam<UntypeableCase> {};

TEST_P(E2eCheckUntypeable, IsWarnedOfAndNotCounted) {
    const UntypeableCase& c = GetParam();
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001", c.line, "1000002"})));
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    std::vector<std::string> w = warnings(run.out);
    ASSERT_EQ(w.size(), 1u) << run.out;
    EXPECT_EQ(w[0], "WARNING 10$code.dat:2: \"" + std::string(c.shown) +
                        "\" is no ID a caller can type (1 to 7 digits, nothing else): the door counts the line as an "
                        "unused ID; it is not counted here");
    EXPECT_NE(run.out.find("10$code.dat: 2 unused, 0 used"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckUntypeable, testing::ValuesIn(untypeablecases),
                         [](const testing::TestParamInfo<UntypeableCase>& i) { return std::string(i.param.name); });

// 100,000 lines of one kind of warning: the first ten, then their count; the exit code
// and the total count them all.
TEST(E2eCheckCaps, ManyWarningsOfOneKindAreCountedNotListed) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    std::string list;
    for (int i = 0; i < 100000; i++) list += "ID " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(dir.writefile("10$code.dat", list));
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(warnings(run.out).size(), 10u) << run.out.substr(0, 4000);
    EXPECT_NE(run.out.find("\nWarnings: 100000\n"), std::string::npos) << run.out.substr(0, 4000);
    EXPECT_NE(run.out.find("WARNING 10$code.dat:10: \"ID 9\" is no ID"), std::string::npos);
    EXPECT_NE(run.out.find("\n... and 99990 more warnings of the kind \"10$code.dat: lines no caller can type\" "
                           "(100000 in all, the first 10 above)\n"),
              std::string::npos)
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    EXPECT_NE(run.out.find("10$code.dat: 0 unused, 0 used"), std::string::npos);
    CheckRun html = runcheck({"--html", dir.path("page.html"), "--low", "0", dir.root()});
    EXPECT_EQ(html.code, 1);
    std::string page = e2e::readfile(dir.path("page.html"));
    EXPECT_NE(page.find("<span id=\"warning-count\">100000</span>"), std::string::npos);
    EXPECT_NE(page.find("... and 99990 more of the kind &quot;10$code.dat: lines no caller can type&quot; (100000 in "
                        "all)"),
              std::string::npos);
    EXPECT_LT(page.size(), 100000u);
}

// A door directory whose $10 list holds n IDs taken without a log entry (1000001 on),
// the first served of them listed in served.txt (none: no served.txt).
testing::AssertionResult unloggedids(Bbs& dir, int n, int served) {
    std::vector<std::string> marks(static_cast<size_t>(n), "*USED* "), ids, servedids;
    for (int i = 1; i <= n; i++) ids.push_back(std::to_string(1000000 + i));
    servedids.assign(ids.begin(), ids.begin() + served);
    auto r = dir.writefile("kivado.cfg", oneoption());
    r = r ? dir.writefile("10$code.dat", crlf(marks)) : r;
    r = r ? dir.writefile("10$used.dat", crlf(ids)) : r;
    return r && served > 0 ? dir.writefile("served.txt", crlf(servedids)) : r;
}

// Twelve IDs taken without a log entry, the first ten served by hand: two are left to
// check and serve, each a warning of its own (the first of what is left), and the exit
// code says there is something to do.
TEST(E2eCheckCaps, TheIdsLeftAfterServedTxtAreWarnings) {
    Bbs dir;
    ASSERT_TRUE(unloggedids(dir, 12, 10));
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("\nWarnings: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Served by hand (served.txt): 10 IDs, 10 findings cleared\n"), std::string::npos) << run.out;
    std::vector<std::string> w = warnings(run.out);
    ASSERT_EQ(w.size(), 2u) << run.out;
    EXPECT_TRUE(w[0].starts_with("WARNING 10$used.dat:11: ID 1000011 was marked used")) << w[0];
    EXPECT_TRUE(w[1].starts_with("WARNING 10$used.dat:12: ID 1000012 was marked used")) << w[1];
    EXPECT_EQ(run.out.find("more warnings of the kind"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("... and"), std::string::npos) << run.out;
    CheckRun html = runcheck({"--html", dir.path("page.html"), dir.root()});
    EXPECT_EQ(html.code, 1) << html.out;
    std::string page = e2e::readfile(dir.path("page.html"));
    EXPECT_NE(page.find("<span id=\"warning-count\">2</span>"), std::string::npos);
    EXPECT_EQ(pagewarnings(page).size(), 2u) << page;
    EXPECT_EQ(page.find("more of the kind"), std::string::npos);
}

// More IDs taken without an entry than are kept with their lines, the first thousand
// served by hand: the two left are found with their lines and warned of, each.
TEST(E2eCheckCaps, TheIdsLeftAfterAThousandServedAreFoundWithTheirLines) {
    Bbs dir;
    ASSERT_TRUE(unloggedids(dir, 1002, 1000));
    CheckRun run = runcheck({dir.root()});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("Served by hand (served.txt): 1000 IDs, 1000 findings cleared\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(listed(run.out, "  check and serve: ID "), (std::vector<std::string>{"1001001", "1001002"})) << run.out;
    std::vector<std::string> w = warnings(run.out);
    ASSERT_EQ(w.size(), 2u) << run.out;
    EXPECT_TRUE(w[0].starts_with("WARNING 10$used.dat:1001: ID 1001001 was marked used")) << w[0];
    EXPECT_NE(run.out.find("\nWarnings: 2\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("... and"), std::string::npos) << run.out;
}

// More IDs taken without an entry than are kept with their lines: the page counts every
// caller to serve, as the listing does, not only those it can list.
TEST(E2eCheckCaps, ThePageCountsEveryCallerToServe) {
    Bbs dir;
    ASSERT_TRUE(unloggedids(dir, 1002, 0));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", entry("[NO OPTION]", "1500001", "$15")));
    CheckRun run = runcheck({dir.root()});
    EXPECT_NE(run.out.find("  ... and 2 more (1002 in all)\n"), std::string::npos) << run.out.substr(0, 4000);
    ASSERT_EQ(runcheck({"--html", dir.path("page.html"), dir.root()}).code, 1);
    std::string page = e2e::readfile(dir.path("page.html"));
    EXPECT_NE(page.find("<span id=\"serve-count\">1003</span>"), std::string::npos);
    EXPECT_NE(page.find(">1002 IDs taken without a log entry</a>"), std::string::npos);
}

// A list of 1,000,000 IDs and 200,000 log entries in a 64 MB address space: what the
// check keeps does not grow with the files.
TEST(E2eCheckSize, MillionLineListInSixtyFourMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    std::string list, used, log;
    list.reserve(9000000);
    for (int i = 0; i < 1000000; i++) {
        std::string id = std::to_string(1000000 + i);
        if (i % 5 == 0) {
            list += "*USED* \r\n";
            used += id + "\r\n";
            log += entry("[VALIDATED]", id, "$10");
        } else {
            list += id + "\r\n";
        }
    }
    ASSERT_TRUE(dir.writefile("10$code.dat", list));
    ASSERT_TRUE(dir.writefile("10$used.dat", used));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", log));
    RunOptions o;
    o.aslimit = 64L << 20;
    CheckRun run = runcheck({dir.root()}, o);
    EXPECT_EQ(run.code, 0) << run.out.substr(0, 3000);
    EXPECT_NE(run.out.find("10$code.dat: 800000 unused, 200000 used; 10$used.dat: 200000 IDs"), std::string::npos)
        << run.out.substr(0, 3000);
    EXPECT_NE(run.out.find("(zolp_log.txt): 200000 validated"), std::string::npos);
}

// The two lists as one moment. The door holds the code list from its search to the
// append to the used list; a checker that let the code list go before it read the used
// list could see an append whose mark it had read before: "redeemed and is unused
// again". Here a process plays that door at the worst moment: it takes the used list
// first, waits for the checker to take the code list, and marks and appends as soon as
// the code list is free. While the code list stays held (the checker waiting for the
// used list), it lets the used list go and waits for the code list, as a door does.
int lockwhole(int fd, short type) {
    struct flock lk = {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lk);
}

pid_t doorbetweenreads(const std::string& codes, const std::string& used, int ready) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int c = open(codes.c_str(), O_RDWR), u = open(used.c_str(), O_RDWR | O_APPEND);
    if (c < 0 || u < 0 || lockwhole(u, F_WRLCK) != 0) _exit(3);
    bool holdingused = true;
    if (write(ready, "r", 1) != 1) _exit(3);
    bool seen = false;
    timespec start = {}, now = {};
    for (int tries = 0; tries < 400000; tries++) {
        if (lockwhole(c, F_WRLCK) != 0) {
            if (!seen) clock_gettime(CLOCK_MONOTONIC, &start);
            seen = true;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (holdingused && (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > 300) {
                lockwhole(u, F_UNLCK);
                holdingused = false;
            }
            usleep(20);
            continue;
        }
        if (!seen) {  // the checker has not come yet
            lockwhole(c, F_UNLCK);
            usleep(20);
            continue;
        }
        if (!holdingused && lockwhole(u, F_WRLCK) != 0) _exit(4);
        // Mark line 1 ("1000001" at offset 0) and append the ID, as the door does.
        if (pwrite(c, "*USED* ", 7, 0) != 7 || write(u, "1000001\r\n", 9) != 9) _exit(5);
        _exit(0);
    }
    _exit(6);
}

// The check run beside another process that plays a door or a node: start gets the
// write end of a pipe and writes one byte to it once it is ready; the check runs then, and
// the process is waited for. ended: whether it ended well (exit status 0).
CheckRun checkbeside(const std::string& root, const std::function<pid_t(int ready)>& start, bool& ended) {
    ended = false;
    int fds[2];
    if (pipe(fds) != 0) return CheckRun{};
    pid_t other = start(fds[1]);
    char c;
    bool ready = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    close(fds[1]);
    CheckRun run = ready ? runcheck({root}) : CheckRun{};
    // The other process ends on its own once it has done its part; one that never saw the
    // moment it waits for (a busy machine can hide a hold of a millisecond) would spin on
    // after the check has ended: it is stopped, and the round tells nothing.
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 500 && (done = waitpid(other, &status, WNOHANG)) == 0; waited++) usleep(10000);
    if (done == 0) {
        kill(other, SIGKILL);
        waitpid(other, &status, 0);
        return run;
    }
    ended = ready && done == other && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

TEST(E2eCheckSnapshot, ARedemptionBetweenTheTwoReadsIsNeverHalfSeen) {
    for (int round = 0; round < 5; round++) {
        Bbs dir;
        ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
        ASSERT_TRUE(dir.writefile("10$code.dat", crlf({"1000001", "1000002"})));
        ASSERT_TRUE(dir.writefile("10$used.dat", ""));
        bool ended;
        CheckRun run = checkbeside(
            dir.root(), [&](int ready) { return doorbetweenreads(dir.path("10$code.dat"), dir.path("10$used.dat"), ready); },
            ended);
        ASSERT_TRUE(ended);
        EXPECT_EQ(run.out.find("unused again"), std::string::npos) << "round " << round << "\n" << run.out;
        // The moment it saw: before the redemption, both lists as they were.
        EXPECT_NE(run.out.find("10$code.dat: 2 unused, 0 used; 10$used.dat: 0 IDs"), std::string::npos) << run.out;
        EXPECT_EQ(run.code, 0) << run.out;
    }
}

// Doors redeeming all through the read of a list of many blocks: the code list is held
// a block at a time, so a door marks between two blocks, in one read already (the ID
// shows unused, its used line comes after) or in one still to come (the mark is seen,
// its used line too). This process redeems as the door does, in a loop, by turns in
// the first block and in the last: the deny-all hold of the whole code list, the mark
// over the ID's line, the append to the used list, the hold let go, then the
// [VALIDATED] entry. Its IDs are 1000000 + n; it stops when stop reads.
pid_t redeeminginaloop(const std::string& dir, int lines, int stop) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int c = open((dir + "/10$code.dat").c_str(), O_RDWR);
    int u = open((dir + "/10$used.dat").c_str(), O_RDWR | O_APPEND);
    int g = open((dir + "/zolp_log.txt").c_str(), O_RDWR | O_APPEND);
    if (c < 0 || u < 0 || g < 0) _exit(3);
    fcntl(stop, F_SETFL, O_NONBLOCK);
    int first = 0, last = lines - 1;
    for (int k = 0; first < last; k++) {
        char b;
        if (read(stop, &b, 1) >= 0) _exit(0);
        if (lockwhole(c, F_WRLCK) != 0) continue;
        int n = k % 2 == 0 ? first++ : last--;
        std::string id = std::to_string(1000000 + n);
        // The used list and the log are waited for, as the door waits out a reader.
        auto take = [](int fd) {
            for (int tries = 0; tries < 100000; tries++) {
                if (lockwhole(fd, F_WRLCK) == 0) return true;
                usleep(20);
            }
            return false;
        };
        if (pwrite(c, "*USED* ", 7, static_cast<off_t>(n) * 9) != 7 || !take(u) ||
            write(u, (id + "\r\n").data(), 9) != 9 || lockwhole(u, F_UNLCK) != 0 || lockwhole(c, F_UNLCK) != 0)
            _exit(5);
        std::string e = entry("[VALIDATED]", id, "$10");
        if (!take(g) || write(g, e.data(), e.size()) != static_cast<ssize_t>(e.size()) || lockwhole(g, F_UNLCK) != 0)
            _exit(5);
        usleep(50);
    }
    _exit(6);
}

TEST(E2eCheckSnapshot, DoorsRedeemingBetweenTheBlocksMakeNoFinding) {
    const int lines = 300000;  // 2.7 MB: ten blocks of the checker's read
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    std::string list;
    for (int i = 0; i < lines; i++) list += std::to_string(1000000 + i) + "\r\n";
    ASSERT_TRUE(dir.writefile("10$code.dat", list));
    ASSERT_TRUE(dir.writefile("10$used.dat", ""));
    ASSERT_TRUE(dir.writefile("zolp_log.txt", ""));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t door = redeeminginaloop(dir.root(), lines, fds[0]);
    // Each finding a door in flight could give; the door's own IDs are all sound.
    const char* const findings[] = {"unused again", "never appended", "redeemed twice", "list twice", "two tiers"};
    int withmarks = 0;
    for (int run = 0; run < 40; run++) {
        CheckRun r = runcheck({dir.root()});
        for (const char* f : findings) EXPECT_EQ(r.out.find(f), std::string::npos) << "run " << run << "\n" << r.out;
        withmarks += r.out.find(" 0 used;") == std::string::npos;
    }
    ASSERT_EQ(write(fds[1], "s", 1), 1);
    close(fds[0]);
    close(fds[1]);
    int status = 0;
    waitpid(door, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(withmarks, 0);  // the door did redeem while the checks ran
}

}  // namespace

namespace {

// A door that redeems the last ID of a list of many blocks as soon as the checker, having
// held the list, lets it go: the list is held only while one block is read, so the
// door's deny-all hold comes between two blocks, its mark lands in a block still to be
// read, and the listing counts it with its used-list line. The door then logs the entry.
pid_t markwhenletgo(const std::string& dir, int lines, int ready) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int c = open((dir + "/10$code.dat").c_str(), O_RDWR);
    int u = open((dir + "/10$used.dat").c_str(), O_RDWR | O_APPEND);
    int g = open((dir + "/zolp_log.txt").c_str(), O_RDWR | O_APPEND);
    if (c < 0 || u < 0 || g < 0 || write(ready, "r", 1) != 1) _exit(3);
    bool seen = false;
    for (long tries = 0; tries < 200000000; tries++) {
        if (lockwhole(c, F_WRLCK) != 0) {
            seen = true;  // the checker holds it
            continue;
        }
        if (!seen) {  // the checker has not come yet
            lockwhole(c, F_UNLCK);
            continue;
        }
        std::string id = std::to_string(1000000 + lines - 1);
        std::string e = entry("[VALIDATED]", id, "$10");
        if (pwrite(c, "*USED* ", 7, static_cast<off_t>(lines - 1) * 9) != 7 || lockwhole(u, F_WRLCK) != 0 ||
            write(u, (id + "\r\n").data(), 9) != 9 || lockwhole(u, F_UNLCK) != 0 || lockwhole(c, F_UNLCK) != 0 ||
            lockwhole(g, F_WRLCK) != 0 || write(g, e.data(), e.size()) != static_cast<ssize_t>(e.size()))
            _exit(5);
        _exit(0);
    }
    _exit(6);
}

TEST(E2eCheckSnapshot, ADoorsMarkLandsBetweenTwoBlocksOfOneRead) {
    const int lines = 1000000;  // 9 MB: some 35 blocks of the checker's read
    std::string list;
    list.reserve(static_cast<size_t>(lines) * 9);
    for (int i = 0; i < lines; i++) list += std::to_string(1000000 + i) + "\r\n";
    // Three rounds in which the door did come between two blocks; a round in which it
    // never saw the checker hold the list tells nothing and is made again.
    int seen = 0;
    for (int round = 0; round < 12 && seen < 3; round++) {
        Bbs dir;
        ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
        ASSERT_TRUE(dir.writefile("10$code.dat", list));
        ASSERT_TRUE(dir.writefile("10$used.dat", ""));
        ASSERT_TRUE(dir.writefile("zolp_log.txt", ""));
        bool ended;
        CheckRun run = checkbeside(dir.root(), [&](int ready) { return markwhenletgo(dir.root(), lines, ready); }, ended);
        if (!ended) continue;
        seen++;
        EXPECT_NE(run.out.find("10$code.dat: " + std::to_string(lines - 1) + " unused, 1 used; 10$used.dat: 1 IDs"),
                  std::string::npos)
            << "round " << round << "\n" << run.out.substr(0, 3000);
        EXPECT_EQ(run.out.find("unused again"), std::string::npos) << run.out.substr(0, 3000);
    }
    EXPECT_GT(seen, 0) << "the door never came between two blocks of the checker's read";
}

}  // namespace

namespace {

// Another node that takes a code list the moment the checker first lets it go, between
// two blocks, and keeps it past the checker's patience: the list is not read whole. What
// its first block gave (lines no caller can type, more than a kind keeps) tells of a list
// cut short, and goes, the counted ones with the kept: the one warning is that the file
// could not be read.
pid_t holdwhenletgo(const std::string& codes, int seconds, int ready) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int c = open(codes.c_str(), O_RDWR);
    if (c < 0 || write(ready, "r", 1) != 1) _exit(3);
    bool seen = false;
    for (long tries = 0; tries < 200000000; tries++) {
        if (lockwhole(c, F_WRLCK) != 0) {
            seen = true;
            continue;
        }
        if (!seen) {
            lockwhole(c, F_UNLCK);
            continue;
        }
        sleep(static_cast<unsigned>(seconds));
        _exit(0);
    }
    _exit(6);
}

TEST(E2eCheckHeldList, CutShortByAnotherNodeKeepsNoWarningOfWhatWasRead) {
    Bbs dir;
    ASSERT_TRUE(dir.writefile("kivado.cfg", oneoption()));
    std::string list;
    for (int i = 0; i < 12; i++) list += "ID " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 300000; i++) list += std::to_string(1000000 + i) + "\r\n";
    ASSERT_TRUE(dir.writefile("10$code.dat", list));
    bool ended;
    CheckRun run = checkbeside(dir.root(), [&](int ready) { return holdwhenletgo(dir.path("10$code.dat"), 3, ready); },
                               ended);
    ASSERT_TRUE(ended);
    EXPECT_EQ(run.code, 1) << run.out.substr(0, 3000);
    EXPECT_EQ(warnings(run.out), std::vector<std::string>{"WARNING 10$code.dat: cannot read 10$code.dat: held by "
                                                          "another node the whole time (51 attempts); check again"})
        << run.out.substr(0, 3000);
    EXPECT_NE(run.out.find("\nWarnings: 1\n"), std::string::npos) << run.out.substr(0, 3000);
    EXPECT_EQ(run.out.find("more warnings of the kind"), std::string::npos) << run.out.substr(0, 3000);
}

}  // namespace
