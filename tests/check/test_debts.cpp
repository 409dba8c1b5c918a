// The callers who paid and were not served, and the door's record of them in owed.dat:
// its lines as the door writes them (and those it never does), the file read on a scratch
// door directory, the [VALIDATED] entry that settles a [NO OPTION] one in the logs and in
// activity.log, and the rule that tells who serves each caller, with its warnings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "check/figures.h"
#include "check/readactivity.h"
#include "check/readlog.h"
#include "check/readowed.h"
#include "check/rulesevents.h"
#include "check/rulesowed.h"
#include "factsfixture.h"

namespace {

namespace fs = std::filesystem;
using namespace checkfacts;
using namespace std::string_literals;

// ---- owed.dat's lines ----

struct LineCase {
    const char* line;
    bool good;
    const char* why;  // a part of the reason, for a bad line
};

const LineCase linecases[] = {
    {"OWED 2500034 2 $25 7 1821110400 Ann Archer", true, ""},
    {"PAID 1 3 $15 12345 0 Bo", true, ""},
    {"OWED 2500034 2 $25 7 1821110400 ", true, ""},  // a drop file without a name
    {"owed 2500034 2 $25 7 1821110400 Ann", false, "neither OWED nor PAID"},
    {"DONE 2500034 2 $25 7 1821110400 Ann", false, "neither OWED nor PAID"},
    {"OWED 25000345 2 $25 7 1821110400 Ann", false, "1 to 7 digits"},
    {"OWED 25A0034 2 $25 7 1821110400 Ann", false, "1 to 7 digits"},
    {"OWED 2500034 4 $25 7 1821110400 Ann", false, "1, 2 or 3"},
    {"OWED 2500034 2  7 1821110400 Ann", false, "tier text"},
    {"OWED 2500034 2 25 7 1821110400 Ann", false, "tier text"},  // the door writes "$25"
    {"OWED 2500034 2 $25 seven 1821110400 Ann", false, "decimal number"},
    {"OWED 2500034 2 $25 7 99999999999 Ann", false, "decimal number"},
    {"OWED 2500034 2 $25 7 4294967296 Ann", false, "decimal number"},
    {"OWED 2500034 2 $25 7 1821110400", false, "fewer fields"},
    {"OWED  2500034 2 $25 7 1821110400 Ann", false, "1 to 7 digits"},  // two blanks: an empty ID
    {"", false, "fewer fields"},
    {"OWED 2500034 2 $25 7 1821110400 A\tnn", false, "control byte"},
    {"\x7F" "ELF 2500034 2 $25 7 1821110400 Ann", false, "control byte"},
};

TEST(OwedLines, AreTakenOnlyAsTheDoorWritesThem) {
    for (const LineCase& c : linecases) {
        OwedLine o;
        std::string why;
        EXPECT_EQ(parseowedline(c.line, o, why), c.good) << c.line;
        if (!c.good) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
        }
    }
    OwedLine o;
    std::string why;
    ASSERT_TRUE(parseowedline("PAID 0012 3 $15 12345 1821110400 Ann van der Berg", o, why));
    EXPECT_TRUE(o.paid);
    EXPECT_EQ(o.id, "0012");  // as the entry shows it: leading zeros are the ID's
    EXPECT_EQ(o.tier, 3);
    EXPECT_EQ(o.tiertext, "$15");
    EXPECT_EQ(o.usernum, 12345);
    EXPECT_EQ(o.when, 1821110400);
    EXPECT_EQ(o.name, "Ann van der Berg");
}

// ---- The files on a scratch door directory ----

class OwedDoor : public ScratchDoor {};

// The last line of an ID is the one kept; a line that is no debt is a warning with its
// line, and the lines after it are read on.
TEST_F(OwedDoor, OwedDatKeepsEachIdsLastLineAndWarnsOfTheOthers) {
    put("owed.dat", "OWED 2500034 2 $25 7 1821110400 Ann Archer\r\n"
                    "OWED 1000001 1 $10 8 1821110500 Bob\r\n"
                    "\x00\x01\x02\xff garbage\r\n"
                    "PAID 2500034 2 $25 7 1821110400 Ann Archer\r\n"
                    "OWED 2500034 2 $25 7 1821200000 Ann Archer\n"  // LF alone, as an editor saves it
                    "OWED 1500001 3 $15 9 18211"s);
    CheckOwed o;
    readowed(o);
    EXPECT_TRUE(o.file.present && o.file.readable);
    EXPECT_EQ(o.lines, 4);
    ASSERT_EQ(o.last.size(), 2u);
    EXPECT_FALSE(o.last["2500034"].paid);  // the new OWED line of a settlement that failed
    EXPECT_EQ(o.last["2500034"].line, 5);
    EXPECT_EQ(o.last["2500034"].when, 1821200000);
    EXPECT_EQ(o.last["1000001"].line, 2);
    std::vector<std::string> w = texts(o.warnings);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].rfind("owed.dat:3: not a debt as the door writes it (a control byte", 0), 0u) << w[0];
    EXPECT_EQ(w[1].rfind("owed.dat:6: not a debt as the door writes it (cut short", 0), 0u) << w[1];
}

TEST_F(OwedDoor, OwedDatMissingIsNormalAndOneUnreadableTellsNoDebt) {
    CheckOwed missing;
    readowed(missing);
    EXPECT_FALSE(missing.file.present);
    EXPECT_TRUE(missing.warnings.kept.empty());
    // A directory where the file should be: there, and not read.
    fs::create_directory("owed.dat");
    CheckOwed dir;
    readowed(dir);
    EXPECT_TRUE(unread(dir.file));
    EXPECT_TRUE(dir.last.empty());
    ASSERT_EQ(dir.warnings.kept.size(), 1u);
    EXPECT_EQ(dir.warnings.kept[0].text.rfind("cannot read owed.dat", 0), 0u) << dir.warnings.kept[0].text;
}

// A validation log entry as the door writes it.
std::string entry(const char* tag, const std::string& id, const std::string& name, const std::string& tier,
                  const std::string& when) {
    std::string padded = (name + std::string(20, ' ')).substr(0, 20);
    return "\x01R\x01H$\x01G\x01N \x01H\x01I\x01" "C" + std::string(tag) + "\x01N\x01G ID " + id + " \x01H\x01Y" + padded +
           "\x01N\x01G \x01H\x01R" + tier + "\x01N\x01G  \x01M\x01H" + when + "\r\n\x01N\x01G";
}

// The settlements as the logs' reading leaves them: "id@line>file:line" for each
// [NO OPTION] entry, ">-" when none settled it.
std::vector<std::string> settlements(const CheckLog& log) {
    std::vector<std::string> out;
    for (const CheckServe& n : log.nooptions) {
        out.push_back(n.id + "@" + n.file + ":" + std::to_string(n.line) + ">" +
                      (n.settledfile.empty() ? "-" : n.settledfile + ":" + std::to_string(n.settledline)));
    }
    return out;
}

// A [VALIDATED] entry after a [NO OPTION] one of the same ID and tier settles it, across
// rotations (oldest first); one of another tier, or before it, does not.
TEST_F(OwedDoor, AValidatedEntryAfterTheNoOptionOneSettlesIt) {
    put("zolp_log.txt.1", entry("[VALIDATED]", "1000002", "Bo", "$10", "Mon Dec 28 10:00:00 2026") +
                              entry("[NO OPTION]", "2500001", "Ann", "$25", "Mon Dec 28 11:00:00 2026") +
                              entry("[NO OPTION]", "1000002", "Bo", "$10", "Mon Dec 28 12:00:00 2026"));
    put("zolp_log.txt", entry("[NO OPTION]", "2500001", "Ann", "$25", "Tue Dec 29 11:00:00 2026") +  // failed again
                            entry("[VALIDATED]", "2500001", "Ann", "$25", "Wed Dec 30 11:00:00 2026") +
                            entry("[VALIDATED]", "1000002", "Bo", "$25", "Wed Dec 30 12:00:00 2026"));
    CheckList lists[3] = {tier(1, {}, 0, {"1000002"}), tier(2, {}, 0, {"2500001"}), notier(3)};
    CheckLog log;
    readlogs(log, lists, false);
    EXPECT_EQ(settlements(log), (std::vector<std::string>{"2500001@zolp_log.txt.1:2>zolp_log.txt:2",
                                                          "1000002@zolp_log.txt.1:3>-",
                                                          "2500001@zolp_log.txt:1>zolp_log.txt:2"}));
    EXPECT_EQ(log.soldtwicetotal, 0) << "the settlement is the debt's one sale";
}

// activity.log settles a debt when zolp_log.txt could not be written at the settlement:
// after its own [NO OPTION] entry, or the twin of one in zolp_log.txt; a [VALIDATED]
// entry there before the [NO OPTION] one settles nothing.
TEST_F(OwedDoor, ActivityLogSettlesADebtWhoseSettlementZolpLogLacks) {
    put("zolp_log.txt", entry("[NO OPTION]", "2500001", "Ann", "$25", "Mon Dec 28 11:00:00 2026") +
                            entry("[NO OPTION]", "2500002", "Bo", "$25", "Mon Dec 28 12:00:00 2026"));
    put("activity.log", "\x01N\x01G" + entry("[VALIDATED]", "2500002", "Bo", "$25", "Sun Dec 27 12:00:00 2026") +
                            "\x01N\x01G" + entry("[NO OPTION]", "2500001", "Ann", "$25", "Mon Dec 28 11:00:00 2026") +
                            "\x01N\x01G" + entry("[NO OPTION]", "2500002", "Bo", "$25", "Mon Dec 28 12:00:00 2026") +
                            "\x01N\x01G" + entry("[NO OPTION]", "2500003", "Cy", "$25", "Mon Dec 28 13:00:00 2026") +
                            "\x01N\x01G" + entry("[VALIDATED]", "2500001", "Ann", "$25", "Tue Dec 29 11:00:00 2026") +
                            "\x01N\x01G" + entry("[VALIDATED]", "2500003", "Cy", "$25", "Tue Dec 29 13:00:00 2026"));
    CheckList lists[3] = {notier(1), tier(2, {}, 0, {"2500001", "2500002", "2500003"}), notier(3)};
    CheckLog log;
    CheckActivity a;
    FileReading f;
    ASSERT_TRUE(openactivity(a, f));
    readlogs(log, lists, false);
    readactivity(a, f, lists, log);
    EXPECT_EQ(settlements(log), (std::vector<std::string>{"2500001@zolp_log.txt:1>activity.log:5",
                                                          "2500002@zolp_log.txt:2>-",
                                                          "2500003@activity.log:4>activity.log:6"}));
}

// ---- Who serves each caller ----

CheckServe nooption(const std::string& id, const std::string& when, long line, const std::string& settledin = "") {
    CheckServe s(id, "Jo", id[0] == '1' ? "$10" : "$25", when, "zolp_log.txt", line);
    if (!settledin.empty()) {
        s.settledfile = settledin;
        s.settledline = 9;
        s.settledwhen = "Thu Dec 31 10:00:00 2026";
    }
    return s;
}

OwedLine owedline(const std::string& id, bool paid, long line) {
    OwedLine o;
    o.paid = paid;
    o.id = id;
    o.tier = id[0] == '1' ? 1 : 2;
    o.tiertext = o.tier == 1 ? "$10" : "$25";
    o.name = "Jo";
    o.whentext = "Mon Dec 28 10:00:00 2026";
    o.line = line;
    return o;
}

const char* howword(DebtHow h) {
    switch (h) {
        case DebtHow::ByHand: return "byhand";
        case DebtHow::Owed: return "owed";
        case DebtHow::Taken: return "taken";
        case DebtHow::Untold: return "untold";
    }
    return "?";
}

struct DebtCase {
    const char* name;
    std::vector<CheckServe> nooptions;
    std::vector<OwedLine> owed;     // owed.dat's last lines; none: the file is missing
    bool byhand = false;
    bool owedunread = false;
    std::vector<std::string> judged;  // IDs the logs hold an entry of
    std::vector<std::string> toserve;  // "id how owedline when"
    std::vector<std::string> settled;  // "id nooption>served"
};

const std::string kMon = "Mon Dec 28 10:00:00 2026", kTue = "Tue Dec 29 10:00:00 2026";

const DebtCase debtcases[] = {
    {"NoOwedDat", {nooption("2500001", kMon, 1)}, {}, false, false, {}, {"2500001 byhand 0 " + kMon}, {}},
    {"Owed", {nooption("2500001", kMon, 1)}, {owedline("2500001", false, 1)}, false, false, {},
     {"2500001 owed 1 " + kMon}, {}},
    {"PaidWithoutItsEntry", {nooption("2500001", kMon, 1)}, {owedline("2500001", true, 1)}, false, false, {},
     {"2500001 taken 1 " + kMon}, {}},
    {"NoLineForThisId", {nooption("2500001", kMon, 1)}, {owedline("2500002", false, 1)}, false, false, {"2500002"},
     {"2500001 byhand 0 " + kMon, "2500002 owed 1 Mon Dec 28 10:00:00 2026"}, {}},
    {"SettledNeedsNothing", {nooption("2500001", kMon, 1, "zolp_log.txt")}, {owedline("2500001", true, 1)}, false,
     false, {}, {}, {"2500001 " + kMon + ">Thu Dec 31 10:00:00 2026"}},
    {"ByHandWord", {nooption("2500001", kMon, 1), nooption("2500002", kMon, 2)},
     {owedline("2500001", false, 1), owedline("2500002", true, 2)}, true, false, {},
     {"2500001 byhand 1 " + kMon, "2500002 taken 2 " + kMon}, {}},
    {"OwedDatUnread", {nooption("2500001", kMon, 1)}, {}, false, true, {}, {"2500001 untold 0 " + kMon}, {}},
    // A settlement whose account change failed: a second [NO OPTION] entry, a new OWED
    // line; one caller, waiting since the first.
    {"FailedSettlementIsOneCaller", {nooption("2500001", kMon, 1), nooption("2500001", kTue, 4)},
     {owedline("2500001", false, 5)}, false, false, {}, {"2500001 owed 5 " + kMon}, {}},
    // Both entries settled by the same [VALIDATED] one: one settlement.
    {"OneSettlementOfTwoEntries",
     {nooption("2500001", kMon, 1, "zolp_log.txt"), nooption("2500001", kTue, 4, "zolp_log.txt")},
     {owedline("2500001", true, 5)}, false, false, {}, {}, {"2500001 " + kMon + ">Thu Dec 31 10:00:00 2026"}},
    {"SettledThenOwedAgain", {nooption("2500001", kMon, 1, "zolp_log.txt"), nooption("2500001", kTue, 12)},
     {owedline("2500001", false, 3)}, false, false, {}, {"2500001 owed 3 " + kTue},
     {"2500001 " + kMon + ">Thu Dec 31 10:00:00 2026"}},
    // The [NO OPTION] entry rotated away: the line tells; PAID with another entry of the
    // ID in the logs is settled, without the logs it is taken.
    {"OnlyInOwedDat", {}, {owedline("1000001", false, 1), owedline("1000002", true, 2), owedline("1000003", true, 3)},
     false, false, {"1000001", "1000002"},
     {"1000001 owed 1 Mon Dec 28 10:00:00 2026", "1000003 taken 3 Mon Dec 28 10:00:00 2026"},
     {"1000002 Mon Dec 28 10:00:00 2026>"}},
};

void PrintTo(const DebtCase& c, std::ostream* os) { *os << c.name; }

class DebtRule : public testing::TestWithParam<DebtCase> {};

TEST_P(DebtRule, TellsWhoServesEachCaller) {
    const DebtCase& c = GetParam();
    CheckOwed owed;
    owed.file = c.owedunread ? unreadfile("owed.dat") : c.owed.empty() ? missingfile("owed.dat") : readfile("owed.dat");
    for (const OwedLine& l : c.owed) owed.last[l.id] = l;
    IdSet judged[3];
    for (const std::string& id : c.judged) put(judged[id[0] == '1' ? 0 : 1], idslot(id));
    Debts d = ruledebts(c.nooptions, owed, c.byhand, judged);
    std::vector<std::string> toserve, settled;
    for (const CheckServe& s : d.toserve) {
        toserve.push_back(s.id + " " + howword(s.how) + " " + std::to_string(s.owedline) + " " + s.when);
    }
    for (const CheckSettled& s : d.settled) settled.push_back(s.id + " " + s.nooption + ">" + s.served);
    EXPECT_EQ(toserve, c.toserve);
    EXPECT_EQ(settled, c.settled);
}

INSTANTIATE_TEST_SUITE_P(Debts, DebtRule, testing::ValuesIn(debtcases),
                         [](const testing::TestParamInfo<DebtCase>& i) { return std::string(i.param.name); });

// Each way of serving is its own warning: by hand at the entry, owed and taken at
// owed.dat's line, untold at the entry.
TEST(DebtWarnings, SayWhatToDoAndWhere) {
    struct Case {
        DebtHow how;
        const char* head;  // the start of "file:line: text"
    };
    const Case cases[] = {
        {DebtHow::ByHand, "zolp_log.txt:3: serve by hand: Jo paid $25 (ID 2500001, "},
        {DebtHow::Owed, "owed.dat:7: owed: served at the caller's next call: Jo paid $25 (ID 2500001, "},
        {DebtHow::Taken, "owed.dat:7: check and serve: Jo paid $25 (ID 2500001, "},
        {DebtHow::Untold, "zolp_log.txt:3: serve by hand, or the door may: Jo paid $25 (ID 2500001, "},
    };
    for (const Case& c : cases) {
        CheckServe s = nooption("2500001", kMon, 3);
        s.how = c.how;
        s.owedline = 7;
        std::vector<std::string> w = texts(ruletoserve({s}));
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].rfind(c.head, 0), 0u) << w[0];
    }
    CheckServe owed = nooption("2500001", kMon, 3);
    owed.how = DebtHow::Owed;
    EXPECT_NE(debttext(owed).find("you may still serve the caller by hand, then add the ID to served.txt"),
              std::string::npos);
    CheckServe taken = owed;
    taken.how = DebtHow::Taken;
    EXPECT_NE(debttext(taken).find("the account change may be in place"), std::string::npos);
}

// The callers owed are among those to serve, counted apart; owed.dat that could not be
// read leaves the figure untold (never 0).
TEST(DebtFigures, OwedCallersAreCountedApartAndAnUnreadOwedDatIsUntold) {
    CheckReport r;
    r.owed.file = readfile("owed.dat");
    CheckServe owed = nooption("2500001", kMon, 1), byhand = nooption("2500002", kMon, 2);
    owed.how = DebtHow::Owed;
    r.toserve = {owed, byhand};
    LocalTime now = {2026, 12, 31, 12, 0, 0, 4};
    Figures f = checkfigures(r, now, -1);
    EXPECT_EQ(f.toserve, 2);
    EXPECT_EQ(f.owed, 1);
    EXPECT_TRUE(f.serve.complete());
    ASSERT_EQ(f.waiting.size(), 2u);
    EXPECT_EQ(f.waiting[0].waited, "3 days");
    r.owed.file = unreadfile("owed.dat");
    r.toserve.clear();
    f = checkfigures(r, now, -1);
    EXPECT_FALSE(f.serve.complete());
    EXPECT_EQ(unreadnames(f.serve), "owed.dat");
    ASSERT_FALSE(f.unread.empty());
    EXPECT_EQ(f.unread[0].file, "owed.dat");
    EXPECT_EQ(f.unread[0].figures, std::vector<std::string>{"callers to serve"});
}

}  // namespace
