// The reconciliation's rules on hand-made facts: IDs listed twice and why, taken without
// an entry, marks without a used-list line, sold and unused again, what the second reads
// are asked for, and what each leaves out when a file it needs could not be read.
#include <gtest/gtest.h>

#include <algorithm>

#include "check/rulesreconcile.h"
#include "factsfixture.h"

namespace {

using namespace checkfacts;

struct Lists {
    CheckList l[3] = {notier(1), notier(2), notier(3)};
};

std::vector<std::string> ids(const std::vector<long>& slots) {
    std::vector<std::string> out;
    for (long s : slots) out.push_back(slotid(s));
    return out;
}

TEST(ListsRead, AMissingFileHidesNothingAnUnreadOneDoes) {
    Lists x;
    x.l[0] = tier(1, {}, 0, {});
    x.l[0].used = unreadfile("10$used.dat");
    x.l[1] = tier(2, {}, 0, {});
    x.l[1].codes = unreadfile("25$code.dat");
    CheckLog log;
    ListsRead ok = listsread(x.l, log);
    EXPECT_TRUE(ok.log);  // no log at all: it has no entry
    EXPECT_TRUE(ok.codes[0] && !ok.used[0] && !ok.codes[1] && ok.used[1] && ok.codes[2] && ok.used[2]);
    log.haslog = true;
    log.readable = false;
    EXPECT_FALSE(listsread(x.l, log).log);
}

// IDs found twice, and the words of the warning for each way of being twice.
struct TwiceCase {
    const char* name;
    Lists lists;
    std::vector<std::string> twice;
    std::string why;  // of the first
};

void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.name; }

std::vector<TwiceCase> twicecases() {
    std::vector<TwiceCase> cases;
    Lists a;
    a.l[0] = tier(1, {"1000001"}, 0, {});
    a.l[2] = tier(3, {"1000001", "1500001"}, 0, {});
    cases.push_back({"InTwoTiers", a, {"1000001"}, "is in the lists of two tiers"});
    Lists b;
    b.l[0] = tier(1, {"1000001"}, 1, {"1000001"});
    cases.push_back({"RedeemedAndUnusedAgain", b, {"1000001"},
                     "was redeemed and is unused again: it can be redeemed a second time"});
    Lists c;
    c.l[0] = tier(1, {}, 2, {"1000002", "1000002"});
    cases.push_back({"RedeemedTwice", c, {"1000002"}, "was redeemed twice"});
    Lists d;
    d.l[0] = tier(1, {"1000003", "1000003", "100000"}, 0, {});
    cases.push_back({"TwiceInTheCodeList", d, {"1000003"}, "is in the code list twice: it can be redeemed twice"});
    // A redemption made while the code list was read: unused in the block read before
    // its mark, in the used list after. Not unused again.
    Lists e = b;
    put(e.l[0].inflight, idslot("1000001"));
    cases.push_back({"InFlight", e, {}, ""});
    // "0100000" is not "100000": another ID.
    Lists f;
    f.l[0] = tier(1, {"0100000", "100000"}, 0, {});
    cases.push_back({"SameDigitsOtherLength", f, {}, ""});
    // A list that could not be read is left out.
    Lists g = b;
    g.l[0].codes = unreadfile("10$code.dat");
    cases.push_back({"UnreadListLeftOut", g, {}, ""});
    return cases;
}

class TwiceIdsRule : public testing::TestWithParam<TwiceCase> {};

TEST_P(TwiceIdsRule, FindsEachWayOfBeingListedTwice) {
    const TwiceCase& c = GetParam();
    CheckLog log;
    ListsRead ok = listsread(c.lists.l, log);
    TwiceIds twice = twiceids(c.lists.l, ok);
    EXPECT_EQ(ids(twice.slots), c.twice);
    EXPECT_EQ(twice.total, static_cast<long>(c.twice.size()));
    for (const std::string& id : {std::string("1000001"), std::string("1000002"), std::string("1000003")}) {
        bool expected = std::find(c.twice.begin(), c.twice.end(), id) != c.twice.end();
        EXPECT_EQ(listedtwice(c.lists.l, ok, id), expected) << id;
    }
    EXPECT_FALSE(listedtwice(c.lists.l, ok, "ID x"));
    ListPlaces places;
    places.twice.resize(twice.slots.size());
    Findings<CheckDuplicate> dups = ruleduplicates(c.lists.l, ok, twice, places);
    ASSERT_EQ(dups.items.size(), c.twice.size());
    if (!c.twice.empty()) {
        // Gone from the lists since the first read: told without a place, at tier 1's list.
        EXPECT_EQ(texts(dups.warnings)[0], "10$code.dat: ID " + c.twice[0] + " " + c.why + " ()");
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, TwiceIdsRule, testing::ValuesIn(twicecases()),
                         [](const testing::TestParamInfo<TwiceCase>& i) { return std::string(i.param.name); });

TEST(DuplicatesRule, IsWarnedOfAtItsSecondPlaceAndTheRestCounted) {
    Lists x;
    std::vector<std::string> list;
    for (int i = 0; i < 12; i++) list.insert(list.end(), 2, std::to_string(1000000 + i));
    x.l[0] = tier(1, list, 0, {});
    CheckLog log;
    ListsRead ok = listsread(x.l, log);
    TwiceIds twice = twiceids(x.l, ok);
    EXPECT_EQ(twice.slots.size(), 10u);
    EXPECT_EQ(twice.total, 12);
    ListPlaces places;
    places.twice.resize(10);
    places.twice[0] = {IdAt{"10$code.dat", 1, 2, false}, IdAt{"10$code.dat", 1, 1, false}};
    Findings<CheckDuplicate> dups = ruleduplicates(x.l, ok, twice, places);
    EXPECT_EQ(dups.items[0].where, "10$code.dat line 2, 10$code.dat line 1");
    EXPECT_EQ(texts(dups.warnings)[0],
              "10$code.dat:1: ID 1000000 is in the code list twice: it can be redeemed twice (10$code.dat line 2, "
              "10$code.dat line 1)");
    EXPECT_EQ(dups.total, 12);
    EXPECT_EQ(warningtotal(dups.warnings), 12);
    EXPECT_EQ(dups.warnings.kept.size(), 10u);
}

TEST(DuplicatesRule, SaysWhichListsWereLeftOut) {
    Lists x;
    x.l[1] = tier(2, {}, 0, {});
    x.l[1].codes = unreadfile("25$code.dat");
    x.l[1].used = unreadfile("25$used.dat");
    CheckLog log;
    ListsRead ok = listsread(x.l, log);
    Findings<CheckDuplicate> dups = ruleduplicates(x.l, ok, twiceids(x.l, ok), ListPlaces{});
    EXPECT_EQ(dups.skipped, (std::vector<std::string>{"IDs listed twice: 25$code.dat left out, as it could not be read",
                                                      "IDs listed twice: 25$used.dat left out, as it could not be read"}));
}

// What the second reads are asked for: a code list only for the places of IDs found
// twice or of one sold and unused again there; a used list also for its lines of IDs
// without an entry.
TEST(PlacesWanted, ReadsAgainOnlyTheListsAFindingNeeds) {
    Lists x;
    x.l[0] = tier(1, {"1000001"}, 1, {"1000002"});
    x.l[1] = tier(2, {"2500001"}, 1, {"2500002"});
    CheckLog log;
    judged(log, 1, {"1000002"});
    log.unusedagain.push_back(CheckResold{"2500001", "$25", "when", "zolp_log.txt", 3, "25$code.dat", 0});
    ListsRead ok = listsread(x.l, log);
    std::set<std::string> served = {"2500002"};
    PlacesWanted want = placeswanted(x.l, log, ok, twiceids(x.l, ok), served);
    EXPECT_FALSE(want.codes[0]);
    EXPECT_FALSE(want.used[0]);  // its one ID has its entry
    EXPECT_TRUE(want.codes[1]);  // the ID sold and unused again
    EXPECT_TRUE(want.used[1] && want.unjudged[1]);
    EXPECT_FALSE(want.codes[2] || want.used[2]);
}

TEST(UnloggedRule, KeepsTheFirstOfTheLinesAndCountsThemAll) {
    Lists x;
    x.l[0] = tier(1, {}, 12, {});
    CheckLog log;
    ListsRead ok = listsread(x.l, log);
    ListPlaces places;
    for (int i = 1; i <= 12; i++) places.unjudged[0].push_back(UsedLine{std::to_string(1000000 + i), "10$used.dat", i});
    places.unjudgedlines[0] = 1012;  // the first of them kept with their lines
    long lines[3];
    Findings<CheckUnlogged> u = ruleunlogged(x.l, log, ok, places, lines);
    EXPECT_EQ(u.items.size(), 12u);
    EXPECT_EQ(u.total, 1012);
    EXPECT_EQ(lines[0], 1012);
    EXPECT_TRUE(u.skipped.empty());
    Warnings w = unloggedwarnings(x.l, u.items, lines);
    EXPECT_EQ(w.kept.size(), 10u);
    EXPECT_EQ(warningtotal(w), 1012);
    EXPECT_TRUE(texts(w)[0].starts_with("10$used.dat:1: ID 1000001 was marked used but zolp_log.txt has"))
        << texts(w)[0];
}

// Of the IDs left once served.txt cleared the first ten, the two left are the ones kept:
// a warning each, none only counted.
TEST(UnloggedRule, KeepsTheFirstOfWhatIsLeft) {
    Lists x;
    x.l[0] = tier(1, {}, 2, {});
    x.l[2] = tier(3, {}, 1, {});
    std::vector<CheckUnlogged> left = {{"1000011", "10$used.dat", 11}, {"1500001", "XX$used.dat", 1},
                                       {"1000012", "10$used.dat", 12}};
    const long lines[3] = {2, 0, 1};
    Warnings w = unloggedwarnings(x.l, left, lines);
    std::vector<std::string> got = texts(w);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].starts_with("10$used.dat:11: ID 1000011 ")) << got[0];
    EXPECT_TRUE(got[1].starts_with("10$used.dat:12: ID 1000012 ")) << got[1];
    EXPECT_TRUE(got[2].starts_with("XX$used.dat:1: ID 1500001 ")) << got[2];
    EXPECT_EQ(w.notkept, 0);
}

TEST(UnloggedRule, TellsNothingFromAFileItCouldNotRead) {
    Lists x;
    x.l[0] = tier(1, {}, 1, {"1000001"});
    x.l[2] = tier(3, {}, 1, {"1500001"});
    x.l[2].used = unreadfile("XX$used.dat");
    CheckLog log;
    log.files = {readfile("zolp_log.txt.1"), unreadfile("zolp_log.txt")};
    log.haslog = true;
    ListsRead ok = listsread(x.l, log);
    ListPlaces places;
    places.unjudged[0].push_back(UsedLine{"1000001", "10$used.dat", 1});
    places.unjudgedlines[0] = 1;
    long lines[3];
    Findings<CheckUnlogged> u = ruleunlogged(x.l, log, ok, places, lines);
    EXPECT_TRUE(u.items.empty());
    EXPECT_EQ(lines[0], 0);
    EXPECT_EQ(u.skipped, std::vector<std::string>{"IDs taken without a log entry (check and serve): not looked for, "
                                                  "as zolp_log.txt could not be read"});
    log.files[1] = readfile("zolp_log.txt");
    log.readable = true;
    u = ruleunlogged(x.l, log, listsread(x.l, log), places, lines);
    EXPECT_EQ(u.items.size(), 1u);
    EXPECT_EQ(u.skipped, std::vector<std::string>{"IDs taken without a log entry (check and serve) in XX$used.dat: "
                                                  "not looked for, as it could not be read"});
}

TEST(StrayMarksRule, ListsTheMarksWhenThereAreMoreThanUsedLines) {
    Lists x;
    x.l[0] = tier(1, {}, 3, {"1000001"});
    x.l[1] = tier(2, {}, 1, {"2500001"});
    CheckLog log;
    Findings<CheckStrayMark> m = rulestraymarks(x.l, listsread(x.l, log));
    EXPECT_EQ(m.total, 3);
    EXPECT_EQ(m.items.size(), 3u);
    EXPECT_EQ(texts(m.warnings), std::vector<std::string>{
                                     "10$code.dat: 3 lines are marked used but 10$used.dat has 1 IDs: 2 IDs were "
                                     "marked and never appended (the door stopped between the two); the marks hide "
                                     "the IDs, so the marked lines are listed: find their IDs in the imported ID "
                                     "lists"});
}

TEST(StrayMarksRule, IsNotLookedForWithoutBothLists) {
    Lists x;
    x.l[0] = tier(1, {}, 3, {});
    x.l[0].used = unreadfile("10$used.dat");
    x.l[1] = tier(2, {}, 3, {});
    x.l[1].codes = unreadfile("25$code.dat");
    CheckLog log;
    Findings<CheckStrayMark> m = rulestraymarks(x.l, listsread(x.l, log));
    EXPECT_TRUE(m.items.empty());
    EXPECT_TRUE(m.warnings.kept.empty());
    EXPECT_EQ(m.skipped, (std::vector<std::string>{
                             "marks without a used-list line in 10$code.dat: not looked for, as 10$used.dat could not "
                             "be read",
                             "marks without a used-list line in 25$code.dat: not looked for, as it could not be read"}));
}

TEST(ResoldRule, NamesTheUnusedLineWhenTheSecondReadFoundIt) {
    Lists x;
    x.l[0] = tier(1, {"1000001", "1000002"}, 0, {});
    CheckLog log;
    judged(log, 1, {"1000001", "1000002"});
    log.unusedagain = {CheckResold{"1000001", "$10", "Mon Jan  2 12:00:00 1995", "zolp_log.txt", 4, "10$code.dat", 0},
                       CheckResold{"1000002", "$10", "Mon Jan  2 12:00:00 1995", "zolp_log.txt", 5, "10$code.dat", 0}};
    log.unusedagaintotal = 14;
    ListPlaces places;
    places.codelines = {7, 0};
    std::vector<std::string> lognotes;
    Findings<CheckResold> r = ruleresold(x.l, log, listsread(x.l, log), places, lognotes);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].codeline, 7);
    std::vector<std::string> w = texts(r.warnings);
    EXPECT_TRUE(w[0].starts_with("zolp_log.txt:4: ID 1000001 has a [VALIDATED] entry ($10, Mon Jan  2 12:00:00 1995) "
                                 "but 10$code.dat line 7 shows it unused again"))
        << w[0];
    EXPECT_TRUE(w[1].starts_with("zolp_log.txt:5: ID 1000002 has a [VALIDATED] entry ($10, Mon Jan  2 12:00:00 1995) "
                                 "but 10$code.dat shows it unused again"))
        << w[1];
    EXPECT_EQ(warningtotal(r.warnings), 14);
    EXPECT_TRUE(lognotes.empty());
}

TEST(ResoldRule, SaysWhatItCouldNotLookAt) {
    Lists x;
    x.l[0] = tier(1, {}, 0, {});
    x.l[0].codes = unreadfile("10$code.dat");
    CheckLog log;
    judged(log, 1, {});
    std::vector<std::string> lognotes;
    Findings<CheckResold> r = ruleresold(x.l, log, listsread(x.l, log), ListPlaces{}, lognotes);
    EXPECT_EQ(r.skipped, std::vector<std::string>{"IDs validated in zolp_log.txt and unused again in 10$code.dat: not "
                                                  "looked for, as it could not be read"});
    log.files = {unreadfile("zolp_log.txt")};
    log.readable = false;
    r = ruleresold(x.l, log, listsread(x.l, log), ListPlaces{}, lognotes);
    EXPECT_TRUE(r.skipped.empty());  // said once, of the log
    EXPECT_EQ(lognotes, std::vector<std::string>{"IDs validated and unused again in a code list: looked for only in "
                                                 "the entries that could be read, as zolp_log.txt could not be read"});
}

}  // namespace
