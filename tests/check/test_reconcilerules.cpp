// The reconciliation's rules on hand-made facts: IDs listed twice or sold and unused again
// and why, the stock that is left, taken without an entry, marks without a used-list
// line, what the second reads are asked for, and what each leaves out when a file it
// needs could not be read.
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

// IDs found twice or sold again, each once, and the words of the warning for each way of
// being so.
struct TwiceCase {
    const char* name;
    Lists lists;
    CheckLog log;
    std::vector<std::string> twice;
    long sold;           // of them, sold and unused again
    std::string warning;  // of the first, the places gone since the first read
};

void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.name; }

const std::string kAgain = " shows it unused again (a code list restored or imported again?): it can be redeemed and "
                           "sold a second time; ";

std::vector<TwiceCase> twicecases() {
    std::vector<TwiceCase> cases;
    Lists a;
    a.l[0] = tier(1, {"1000001"}, 0, {});
    a.l[2] = tier(3, {"1000001", "1500001"}, 0, {});
    cases.push_back({"InTwoTiers", a, {}, {"1000001"}, 0, "10$code.dat: ID 1000001 is in the lists of two tiers ()"});
    Lists b;
    b.l[0] = tier(1, {"1000001"}, 1, {"1000001"});
    cases.push_back({"RedeemedAndUnusedAgain", b, {}, {"1000001"}, 1,
                     "10$code.dat: ID 1000001 was sold and 10$code.dat" + kAgain + "mark it used ()"});
    // Sold as another tier's ID: in its used list.
    Lists b2;
    b2.l[0] = tier(1, {}, 1, {"1000001"});
    b2.l[2] = tier(3, {"1000001"}, 0, {});
    cases.push_back({"RedeemedInAnotherTier", b2, {}, {"1000001"}, 1,
                     "XX$code.dat: ID 1000001 was sold and XX$code.dat" + kAgain + "mark it used ()"});
    // Validated, its used list lost with the code list: the log alone tells.
    Lists v;
    v.l[0] = tier(1, {"1000002", "1000001"}, 0, {});
    CheckLog vlog;
    judged(vlog, 1, {"1000001"});
    put(vlog.unusedagainids[0], idslot("1000001"));
    vlog.unusedagain = {CheckResold{"1000001", "$10", "Mon Jan  2 12:00:00 1995", "zolp_log.txt", 4, "10$code.dat"}};
    cases.push_back({"ValidatedAndUnusedAgain", v, vlog, {"1000001"}, 1,
                     "10$code.dat: ID 1000001 was sold ([VALIDATED] entry $10, Mon Jan  2 12:00:00 1995) and "
                     "10$code.dat" + kAgain + "mark it used (zolp_log.txt line 4)"});
    // Restored and imported twice: marking both lines would leave a mark too many.
    Lists b3;
    b3.l[0] = tier(1, {"1000001", "1000001"}, 1, {"1000001"});
    cases.push_back({"SoldAndTwiceInTheCodeList", b3, {}, {"1000001"}, 1,
                     "10$code.dat: ID 1000001 was sold and 10$code.dat" + kAgain +
                         "mark it used on one line and remove the others ()"});
    Lists c;
    c.l[0] = tier(1, {}, 2, {"1000002", "1000002"});
    cases.push_back({"RedeemedTwice", c, {}, {"1000002"}, 0, "10$code.dat: ID 1000002 was redeemed twice ()"});
    Lists d;
    d.l[0] = tier(1, {"1000003", "1000003", "100000"}, 0, {});
    cases.push_back({"TwiceInTheCodeList", d, {}, {"1000003"}, 0,
                     "10$code.dat: ID 1000003 is in the code list twice: it can be redeemed twice ()"});
    // A redemption made while the code list was read: unused in the block read before
    // its mark, in the used list after. Not unused again.
    Lists e = b;
    put(e.l[0].inflight, idslot("1000001"));
    cases.push_back({"InFlight", e, {}, {}, 0, ""});
    // "0100000" is not "100000": another ID.
    Lists f;
    f.l[0] = tier(1, {"0100000", "100000"}, 0, {});
    cases.push_back({"SameDigitsOtherLength", f, {}, {}, 0, ""});
    // A list that could not be read is left out.
    Lists g = b;
    g.l[0].codes = unreadfile("10$code.dat");
    cases.push_back({"UnreadListLeftOut", g, {}, {}, 0, ""});
    Lists h = b;
    h.l[0].used = unreadfile("10$used.dat");
    cases.push_back({"UnreadUsedListLeftOut", h, {}, {}, 0, ""});
    return cases;
}

class TwiceIdsRule : public testing::TestWithParam<TwiceCase> {};

TEST_P(TwiceIdsRule, FindsEachWayOfBeingListedTwiceOrSoldAgain) {
    const TwiceCase& c = GetParam();
    ListsRead ok = listsread(c.lists.l, c.log);
    TwiceIds twice = twiceids(c.lists.l, c.log, ok);
    EXPECT_EQ(ids(twice.slots), c.twice);
    EXPECT_EQ(twice.total, static_cast<long>(c.twice.size()));
    EXPECT_EQ(twice.sold, c.sold);
    EXPECT_FALSE(listedtwice(c.lists.l, ok, "ID x"));
    ListPlaces places;
    places.twice.resize(twice.slots.size());
    Findings<CheckDuplicate> dups = ruleduplicates(c.lists.l, c.log, ok, twice, places);
    ASSERT_EQ(dups.items.size(), c.twice.size());
    EXPECT_EQ(warningtotal(dups.warnings), static_cast<long>(c.twice.size()));  // one warning an ID
    if (!c.twice.empty()) {
        EXPECT_EQ(dups.items[0].sold, c.sold > 0);
        EXPECT_EQ(texts(dups.warnings)[0], c.warning);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, TwiceIdsRule, testing::ValuesIn(twicecases()),
                         [](const testing::TestParamInfo<TwiceCase>& i) { return std::string(i.param.name); });

// Whether a line's ID is listed twice (a used-list line that then tells nothing): sold
// again from a log entry alone is not.
TEST(TwiceIdsRule, ListedTwiceIsOfTheListsAlone) {
    Lists x;
    x.l[0] = tier(1, {"1000001", "1000002"}, 1, {"1000001"});
    CheckLog log;
    put(log.unusedagainids[0], idslot("1000002"));
    ListsRead ok = listsread(x.l, log);
    EXPECT_TRUE(listedtwice(x.l, ok, "1000001"));
    EXPECT_FALSE(listedtwice(x.l, ok, "1000002"));
    EXPECT_EQ(twiceids(x.l, log, ok).sold, 2);
}

TEST(DuplicatesRule, IsWarnedOfAtItsSecondPlaceAndTheRestCounted) {
    Lists x;
    std::vector<std::string> list;
    for (int i = 0; i < 12; i++) list.insert(list.end(), 2, std::to_string(1000000 + i));
    x.l[0] = tier(1, list, 0, {});
    CheckLog log;
    ListsRead ok = listsread(x.l, log);
    TwiceIds twice = twiceids(x.l, log, ok);
    EXPECT_EQ(twice.slots.size(), 10u);
    EXPECT_EQ(twice.total, 12);
    ListPlaces places;
    places.twice.resize(10);
    places.twice[0] = {IdAt{"10$code.dat", 1, 2, false}, IdAt{"10$code.dat", 1, 1, false}};
    Findings<CheckDuplicate> dups = ruleduplicates(x.l, log, ok, twice, places);
    EXPECT_EQ(dups.items[0].where, "10$code.dat line 2, 10$code.dat line 1");
    EXPECT_EQ(texts(dups.warnings)[0],
              "10$code.dat:1: ID 1000000 is in the code list twice: it can be redeemed twice (10$code.dat line 2, "
              "10$code.dat line 1)");
    EXPECT_EQ(dups.total, 12);
    EXPECT_EQ(warningtotal(dups.warnings), 12);
    EXPECT_EQ(dups.warnings.kept.size(), 10u);
}

// A restored code list: each ID sold again is one warning, at its unused line, naming its
// used-list line and its entry; the first ten of each kind are kept whatever the other
// kind holds, and the rest counted under their kind.
TEST(DuplicatesRule, EachKindKeepsItsFirstTen) {
    Lists x;
    std::vector<std::string> unused, used;
    CheckLog log;
    judged(log, 1, {});
    for (int i = 0; i < 12; i++) {
        std::string twice = std::to_string(1000000 + i), sold = std::to_string(1000100 + i);
        unused.insert(unused.end(), {twice, twice, sold});
        used.push_back(sold);
        put(log.unusedagainids[0], idslot(sold));
        if (i < 10) log.unusedagain.push_back(CheckResold{sold, "$10", "when", "zolp_log.txt", i + 1, "10$code.dat"});
    }
    x.l[0] = tier(1, unused, 12, used);
    ListsRead ok = listsread(x.l, log);
    TwiceIds twice = twiceids(x.l, log, ok);
    EXPECT_EQ(twice.total, 24);
    EXPECT_EQ(twice.sold, 12);
    ASSERT_EQ(twice.slots.size(), 20u);
    EXPECT_EQ(slotid(twice.slots[0]), "1000000");
    EXPECT_EQ(slotid(twice.slots[10]), "1000100");
    ListPlaces places;
    places.twice.resize(20);
    places.twice[10] = {IdAt{"10$used.dat", 1, 1, true}, IdAt{"10$code.dat", 1, 3, false}};
    Findings<CheckDuplicate> dups = ruleduplicates(x.l, log, ok, twice, places);
    EXPECT_EQ(dups.items[10].where, "10$code.dat line 3, 10$used.dat line 1, zolp_log.txt line 1");
    EXPECT_TRUE(dups.items[10].sold);
    EXPECT_FALSE(dups.items[9].sold);
    std::vector<std::string> w = texts(dups.warnings);
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w[10], "10$code.dat:3: ID 1000100 was sold ([VALIDATED] entry $10, when) and 10$code.dat" + kAgain +
                         "mark it used (10$code.dat line 3, 10$used.dat line 1, zolp_log.txt line 1)");
    EXPECT_EQ(warningtotal(dups.warnings), 24);
    std::vector<std::pair<std::string, long>> kinds;
    for (const CheckCapped& k : dups.warnings.capped) kinds.push_back({k.kind, k.total});
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, long>>{{"IDs listed twice", 12},
                                                                {"IDs sold and unused again", 12}}));
}

TEST(DuplicatesRule, SaysWhatItCouldNotLookAt) {
    Lists x;
    x.l[1] = tier(2, {}, 0, {});
    x.l[1].codes = unreadfile("25$code.dat");
    x.l[1].used = unreadfile("25$used.dat");
    CheckLog log;
    judged(log, 1, {});
    ListsRead ok = listsread(x.l, log);
    Findings<CheckDuplicate> dups = ruleduplicates(x.l, log, ok, twiceids(x.l, log, ok), ListPlaces{});
    EXPECT_EQ(dups.skipped, (std::vector<std::string>{"IDs listed twice: 25$code.dat left out, as it could not be read",
                                                      "IDs listed twice: 25$used.dat left out, as it could not be read",
                                                      "IDs validated in zolp_log.txt and unused again in 25$code.dat: "
                                                      "not looked for, as it could not be read"}));
    log.files = {unreadfile("zolp_log.txt")};
    log.readable = false;
    ok = listsread(x.l, log);
    dups = ruleduplicates(x.l, log, ok, twiceids(x.l, log, ok), ListPlaces{});
    EXPECT_EQ(dups.skipped[2], "IDs validated and unused again in a code list: looked for only in the entries that "
                               "could be read, as zolp_log.txt could not be read");
    EXPECT_EQ(dups.skipped.size(), 3u);  // the code list's note said once, of the log
}

// The stock of each tier: the distinct IDs of its unused lines, those sold already, those
// on two lines or more.
struct StockCase {
    const char* name;
    Lists lists;
    CheckLog log;
    CheckStock stock[3];
};

void PrintTo(const StockCase& c, std::ostream* os) { *os << c.name; }

std::vector<StockCase> stockcases() {
    std::vector<StockCase> cases;
    Lists a;
    a.l[0] = tier(1, {"1000001", "1000002", "1000003"}, 2, {"1000004", "1000005"});
    cases.push_back({"EveryLineAnIdNeverSold", a, {}, {{3, 0, 0}, {}, {}}});
    Lists b;
    b.l[1] = tier(2, {"2500001", "2500002", "2500001", "2500002", "2500003"}, 0, {});
    cases.push_back({"ImportedTwice", b, {}, {{}, {5 - 2, 0, 2}, {}}});
    Lists c;
    c.l[0] = tier(1, {"1000001", "1000002", "1000003", "1000004"}, 0, {"1000001", "1000002"});
    cases.push_back({"RestoredFromABackup", c, {}, {{4, 2, 0}, {}, {}}});
    Lists d;
    d.l[0] = tier(1, {"1000001", "1000002"}, 0, {});
    CheckLog dlog;
    put(dlog.unusedagainids[0], idslot("1000001"));
    cases.push_back({"ValidatedOnly", d, dlog, {{2, 1, 0}, {}, {}}});
    Lists e;
    e.l[0] = tier(1, {"1000001", "1000002", "1000001"}, 0, {"1000001"});
    cases.push_back({"RestoredAndImportedTwice", e, {}, {{2, 1, 1}, {}, {}}});
    Lists f;
    f.l[0] = tier(1, {"1000001", "1000002"}, 0, {"1000001"});
    put(f.l[0].inflight, idslot("1000001"));
    cases.push_back({"SoldWhileReadIsGone", f, {}, {{1, 0, 0}, {}, {}}});
    Lists g;
    g.l[0] = tier(1, {}, 1, {"1000009"});
    g.l[2] = tier(3, {"1000009", "1500001"}, 0, {});
    cases.push_back({"SoldInAnotherTier", g, {}, {{}, {}, {2, 1, 0}}});
    Lists h = c;
    h.l[0].codes = unreadfile("10$code.dat");
    cases.push_back({"UnreadCodeListCountsNothing", h, {}, {{}, {}, {}}});
    Lists i = c;
    i.l[0].used = unreadfile("10$used.dat");
    cases.push_back({"UnreadUsedListLeftOut", i, {}, {{4, 0, 0}, {}, {}}});
    return cases;
}

class StockRule : public testing::TestWithParam<StockCase> {};

TEST_P(StockRule, CountsTheIdsNeverSold) {
    const StockCase& c = GetParam();
    CheckStock got[3];
    rulestock(c.lists.l, c.log, listsread(c.lists.l, c.log), got);
    for (int t = 0; t < 3; t++) {
        EXPECT_EQ(std::vector<long>({got[t].ids, got[t].sold, got[t].twice}),
                  std::vector<long>({c.stock[t].ids, c.stock[t].sold, c.stock[t].twice}))
            << "tier " << t + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, StockRule, testing::ValuesIn(stockcases()),
                         [](const testing::TestParamInfo<StockCase>& i) { return std::string(i.param.name); });

// What the second reads are asked for: the code lists only for the places of the IDs found
// twice or sold again (any list may hold such an ID); a used list also for its lines of
// IDs without an entry.
TEST(PlacesWanted, ReadsAgainOnlyTheListsAFindingNeeds) {
    Lists x;
    x.l[0] = tier(1, {"1000001"}, 1, {"1000002"});
    x.l[1] = tier(2, {"2500001"}, 1, {"2500002"});
    CheckLog log;
    judged(log, 1, {"1000002"});
    ListsRead ok = listsread(x.l, log);
    std::set<std::string> served = {"2500002"};
    PlacesWanted want = placeswanted(x.l, log, ok, twiceids(x.l, log, ok), served);
    EXPECT_FALSE(want.codes[0] || want.codes[1]);  // nothing found twice
    EXPECT_FALSE(want.used[0]);  // its one ID has its entry
    EXPECT_TRUE(want.used[1] && want.unjudged[1]);
    put(log.unusedagainids[1], idslot("2500001"));  // validated, and unused in 25$code.dat
    want = placeswanted(x.l, log, ok, twiceids(x.l, log, ok), served);
    EXPECT_EQ(ids(want.twice), std::vector<std::string>{"2500001"});
    EXPECT_TRUE(want.codes[0] && want.codes[1] && want.used[0] && want.used[1]);
    EXPECT_FALSE(want.codes[2] || want.used[2]);  // no lists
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

}  // namespace
