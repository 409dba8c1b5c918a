// kivado-check on door directories whose owed.dat and logs are made as the door writes
// them: the callers who paid and were not served told apart, settled by the door at a
// later call, owed (the door serves them at the next call), taken by a door that stopped
// (check and serve) or to serve by hand, in the listing and the page alike.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "checkrun.h"
#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::CheckRun;
using e2e::RunOptions;
using e2e::runcheck;
using namespace std::string_literals;

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

std::string oneoption() {
    return crlf({"cfg", "1", "One month", "60", "30", "100", "AB", "", "", "", "", "", "5", "", "", "", "", "", "",
                 "1"});
}

// A validation log's entry as the door writes it; activity.log's has "^AN^AG" before it.
std::string entry(const char* tag, const std::string& id, const std::string& name, const std::string& when) {
    std::string padded = (name + std::string(20, ' ')).substr(0, 20);
    return "\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C" + std::string(tag) + "\x01N\x01G ID " + id + " \x01H\x01Y" +
           padded + "\x01N\x01G \x01H\x01R$25\x01N\x01G   \x01M\x01H" + when + "\r\n\x01N\x01G";
}
std::string activity(const std::string& e) { return "\x01N\x01G" + e; }

// Ann's [NO OPTION] entry and her settlement a day later; the moment of the first as
// owed.dat writes it (seconds since 1970, read in UTC as the check runs here).
const std::string kNoOption = "Mon Dec 28 11:00:00 2026", kServed = "Tue Dec 29 11:00:00 2026";
const std::string kOwed = "OWED 2500001 2 $25 7 1798455600 Ann Archer\r\n";
const std::string kPaid = "PAID 2500001 2 $25 7 1798455600 Ann Archer\r\n";
const std::string kAnnNoOption = entry("[NO OPTION]", "2500001", "Ann Archer", kNoOption);
const std::string kAnnServed = entry("[VALIDATED]", "2500001", "Ann Archer", kServed);
const char* const kOwedDir = "<dir>";  // owed.dat is a directory: there, and it cannot be read

struct OwedCase {
    const char* name;
    std::map<std::string, std::string> files;  // beside kivado.cfg and the $25 lists of 2500001
    bool byhand;                               // the door's command line in xtrn.ini has BYHAND
    int code;
    std::string byhandcount, owedcount;        // the listing's figures ("" : the owed one is not shown)
    std::vector<std::string> lines;            // the listing holds each
    std::vector<std::string> absent;           // and none of these
};

void PrintTo(const OwedCase& c, std::ostream* os) { *os << c.name; }

const OwedCase owedcases[] = {
    {"Settled", {{"zolp_log.txt", kAnnNoOption + kAnnServed}, {"owed.dat", kOwed + kPaid}}, false, 0, "0", "0",
     {"\nSettled by the door at a later call (no served.txt line needed): 1\n  ID 2500001, Ann Archer, $25: no option "
      "Mon Dec 28 11:00:00 2026, served Tue Dec 29 11:00:00 2026, zolp_log.txt line 2\n",
      "\nNo warnings.\n"},
     {"  serve by hand:"}},
    {"SettledInActivityLogAlone",
     {{"zolp_log.txt", kAnnNoOption}, {"activity.log", activity(kAnnNoOption) + activity(kAnnServed)},
      {"owed.dat", kOwed + kPaid}},
     false, 0, "0", "0", {"served Tue Dec 29 11:00:00 2026, activity.log line 2\n"}, {"check and serve"}},
    {"Owed", {{"zolp_log.txt", kAnnNoOption}, {"owed.dat", kOwed}}, false, 1, "0", "1",
     {"\n  owed: served at the caller's next call: Ann Archer paid $25 (ID 2500001, Mon Dec 28 11:00:00 2026), "
      "zolp_log.txt line 1, owed.dat line 1; waited: 6 days; you may still serve the caller by hand, then add the ID "
      "to served.txt\n",
      "\nWARNING owed.dat:1: owed: served at the caller's next call: Ann Archer paid $25 (ID 2500001, "},
     {"Settled by the door", "  serve by hand:"}},
    {"PaidWithoutItsEntry", {{"zolp_log.txt", kAnnNoOption}, {"owed.dat", kOwed + kPaid}}, false, 1, "1", "0",
     {"\n  check and serve (a door took the debt and stopped before it recorded the settlement; the account change may "
      "be in place): Ann Archer paid $25 (ID 2500001, Mon Dec 28 11:00:00 2026), zolp_log.txt line 1, owed.dat line 2",
      "\nWARNING owed.dat:2: check and serve: Ann Archer paid $25 (ID 2500001, "},
     {"Settled by the door"}},
    {"NoOwedDat", {{"zolp_log.txt", kAnnNoOption}}, false, 1, "1", "",
     {"\n  serve by hand: Ann Archer paid $25 (ID 2500001, Mon Dec 28 11:00:00 2026), zolp_log.txt line 1; waited: 6 "
      "days\n",
      "\nWARNING zolp_log.txt:1: serve by hand: Ann Archer paid $25 (ID 2500001, "},
     {"owed"}},
    {"ByHandWord", {{"zolp_log.txt", kAnnNoOption}, {"owed.dat", kOwed}}, true, 1, "1", "0",
     {"\n  serve by hand: Ann Archer paid $25 (ID 2500001, Mon Dec 28 11:00:00 2026), zolp_log.txt line 1, owed.dat "
      "line 1; waited: 6 days\n",
      "\n  the door runs with BYHAND (", "/xtrn.ini [prog:MAIN:KIVADO]): it serves no debt itself"},
     {"owed: served"}},
    {"ServedTxtListsTheOwedId", {{"zolp_log.txt", kAnnNoOption}, {"owed.dat", kOwed}, {"served.txt", "2500001\r\n"}},
     false, 0, "0", "0", {"Served by hand (served.txt): 1 IDs, 1 findings cleared\n"}, {"owed: served"}},
    {"GarbledOwedDat",
     {{"zolp_log.txt", kAnnNoOption}, {"owed.dat", "OWED 2500001 2 $25 7 \x00\x00\xff\r\nOWED 25"s}},
     false, 1, "1", "0",
     {"\nWARNING owed.dat:1: not a debt as the door writes it (a control byte in it): left out",
      "\nWARNING owed.dat:2: not a debt as the door writes it (cut short: no line end)",
      "\n  serve by hand: Ann Archer paid $25 (ID 2500001, Mon Dec 28 11:00:00 2026), zolp_log.txt line 1; waited"},
     {"owed: served"}},
    {"OwedDatUnreadable", {{"zolp_log.txt", kAnnNoOption}, {"owed.dat", kOwedDir}}, false, 1,
     "cannot tell (owed.dat could not be read)", "cannot tell (owed.dat could not be read)",
     {"\n  serve by hand, or the door may (owed.dat could not be read): Ann Archer paid $25",
      "\n  owed.dat: callers to serve\n", "\nWARNING owed.dat: cannot read owed.dat: "},
     {"Callers to serve by hand: 0", "  none\n"}},
};

// The text of the page's element with the id, up to its end tag; empty when none.
std::string element(const std::string& page, const std::string& id, const std::string& end) {
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find(end, at) - at);
}

class E2eCheckOwed : public testing::TestWithParam<OwedCase> {};

TEST_P(E2eCheckOwed, TellsWhoServesEachCallerWhoPaid) {
    const OwedCase& c = GetParam();
    Bbs top;
    std::string door = top.path("xtrn/kivado");
    std::error_code ec;
    for (const char* d : {"ctrl", "node1", "xtrn/kivado"}) std::filesystem::create_directories(top.path(d), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(top.writefile("ctrl/node.dab", std::string(15, '\0')));  // node 1 waits for a call
    ASSERT_TRUE(top.writefile("ctrl/xtrn.ini", std::string("[prog:MAIN:KIVADO]\ncmd=./kivado 15 nolog") +
                                                   (c.byhand ? " ByHand" : "") + "\nstartup_dir=../xtrn/kivado\n"));
    std::map<std::string, std::string> files = {{"kivado.cfg", oneoption()},
                                                {"25$code.dat", crlf({"*USED* ", "2500002"})},
                                                {"25$used.dat", crlf({"2500001"})}};
    for (const auto& [name, bytes] : c.files) files[name] = bytes;
    for (const auto& [name, bytes] : files) {
        if (bytes == kOwedDir) {
            std::filesystem::create_directory(door + "/" + name, ec);
            ASSERT_FALSE(ec) << ec.message();
        } else {
            ASSERT_TRUE(top.writefile("xtrn/kivado/" + name, bytes));
        }
    }
    // 3 Jan 2027, noon: six days after Ann's [NO OPTION] entry.
    RunOptions at = {.bin = KIVADO_CHECK_CLOCKED_BIN, .tz = "UTC", .clock = 1798977600};
    CheckRun run = runcheck({"--tz", "UTC", door}, at);
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find("\nCallers to serve by hand: " + c.byhandcount + "\n"), std::string::npos) << run.out;
    std::string owedline = "\nCallers owed, whom the door serves at their next call: ";
    if (c.owedcount.empty()) {
        EXPECT_EQ(run.out.find(owedline), std::string::npos) << run.out;
    } else {
        EXPECT_NE(run.out.find(owedline + c.owedcount + "\n"), std::string::npos) << run.out;
    }
    for (const std::string& l : c.lines) EXPECT_NE(run.out.find(l), std::string::npos) << l << "\n" << run.out;
    for (const std::string& l : c.absent) EXPECT_EQ(run.out.find(l), std::string::npos) << l << "\n" << run.out;

    // The page: the same figures in the headline, and the same exit code.
    std::string page = top.path("page.html");
    CheckRun html = runcheck({"--html", page, "--tz", "UTC", door}, at);
    EXPECT_EQ(html.code, c.code) << html.out;
    std::string got = e2e::readfile(page);
    bool told = c.byhandcount.rfind("cannot", 0) != 0;
    long byhand = told ? std::stol(c.byhandcount) : 0, owed = told && !c.owedcount.empty() ? std::stol(c.owedcount) : 0;
    EXPECT_EQ(element(got, "serve-count", "</span>"), told ? std::to_string(byhand + owed) : "cannot tell");
    EXPECT_EQ(element(got, "serve-owed", "</span>"),
              c.owedcount.empty() ? "" : told ? std::to_string(owed) : "cannot tell");
    EXPECT_EQ(element(got, "owed", "</ul>").find("Ann Archer") != std::string::npos, owed > 0) << got;
    bool settled = run.out.find("Settled by the door") != std::string::npos;
    EXPECT_EQ(element(got, "settled", "</table>").find("Ann Archer") != std::string::npos, settled);
    EXPECT_EQ(got.find("id=\"serve-byhandword\"") != std::string::npos, c.byhand);
}

INSTANTIATE_TEST_SUITE_P(Check, E2eCheckOwed, testing::ValuesIn(owedcases),
                         [](const testing::TestParamInfo<OwedCase>& i) { return std::string(i.param.name); });

}  // namespace
