// The events' rules on hand-made facts: served.txt clears its IDs, an ID without an entry
// is in progress only when a door running now started no later than its line was written,
// one door holds one ID, and each caller who paid and was not served is a warning.
#include <gtest/gtest.h>

#include "check/rulesevents.h"
#include "factsfixture.h"

namespace {

using namespace checkfacts;

CheckServe serve(const std::string& id) {
    return CheckServe{id, "Jo Caller", "$10", "Mon Jan  2 12:00:00 1995", "zolp_log.txt", 3};
}

TEST(ServedRule, ClearsTheCallersAndTheIdsItLists) {
    std::vector<CheckServe> toserve = {serve("1000001"), serve("1000002")};
    std::vector<CheckUnlogged> unlogged = {{"1000002", "10$used.dat", 1}, {"1000003", "10$used.dat", 2}};
    // 1000002 is both a caller to serve and an ID without an entry: each finding is cleared.
    long cleared = ruleserved({"1000002", "1400009"}, toserve, unlogged);
    EXPECT_EQ(cleared, 2);
    ASSERT_EQ(toserve.size(), 1u);
    EXPECT_EQ(toserve[0].id, "1000001");
    ASSERT_EQ(unlogged.size(), 1u);
    EXPECT_EQ(unlogged[0].id, "1000003");
}

TEST(ToServeRule, WarnsOfEachCallerWhoPaid) {
    Warnings w = ruletoserve({serve("1000001")});
    EXPECT_EQ(texts(w), std::vector<std::string>{
                            "zolp_log.txt:3: serve by hand: Jo Caller paid $10 (ID 1000001, Mon Jan  2 12:00:00 "
                            "1995) and was not served: the caller left before choosing an option, or the account "
                            "change could not be put in place; serve the caller by hand, then add the ID to "
                            "served.txt"});
}

// The latest write of a line: its list's last write, and sooner the entry of the later
// line that dates it.
TEST(LatestWrites, AreTheListsWriteOrSoonerTheLaterLinesEntry) {
    std::vector<LineDating> datings = {{true, 1000, ""}, {true, 1000, "1000005"}, {true, 1000, "1000006"},
                                       {false, 0, "1000005"}, {false, 0, ""}};
    std::map<std::string, int64_t> logged = {{"1000005", 900}, {"1000006", 2000}};
    EXPECT_EQ(latestwrites(datings, logged), (std::vector<int64_t>{1000, 900, 1000, 900, INT64_MAX}));
}

TEST(DatingIds, TakeTheTierOfTheLinesList) {
    CheckList lists[3] = {tier(1, {}, 0, {}), tier(2, {}, 0, {}), tier(3, {}, 0, {})};
    std::vector<CheckUnlogged> unlogged = {{"1", "25$used.dat", 1}, {"2", "XX$used.dat", 1}, {"3", "10$used.dat", 4}};
    std::vector<LineDating> datings = {{true, 0, "2500009"}, {true, 0, "1500009"}, {true, 0, ""}};
    EXPECT_EQ(datingids(unlogged, datings, lists), (std::map<std::string, int>{{"2500009", 2}, {"1500009", 3}}));
}

CheckRunning door(int node, int64_t start) { return CheckRunning{node, 1, start, "since " + std::to_string(start)}; }

struct InProgressCase {
    const char* name;
    std::vector<CheckRunning> doors;
    std::vector<int64_t> latest;       // of the IDs 1000001, 1000002, ... in order
    std::vector<std::string> inprogress;
    std::vector<int> nodes;            // of each in progress; 0: several
    std::vector<std::string> left;
    std::string warning;
};

void PrintTo(const InProgressCase& c, std::ostream* os) { *os << c.name; }

const InProgressCase inprogresscases[] = {
    {"DoorStartedBefore", {door(1, 100)}, {200}, {"1000001"}, {1}, {}, ""},
    {"DoorStartedAtTheSameSecond", {door(1, 200)}, {200}, {"1000001"}, {1}, {}, ""},
    {"DoorStartedAfter", {door(1, 300)}, {200}, {}, {}, {"1000001"}, ""},
    {"StartNotKnownMayHoldAny", {door(2, 0)}, {200}, {"1000001"}, {2}, {}, ""},
    {"SeveralDoorsCould", {door(3, 150), door(1, 100)}, {200}, {"1000001"}, {0}, {}, ""},
    // One door holds one ID: the second is certainly not being served by it.
    {"TwoIdsOneDoor", {door(1, 100)}, {200, 300}, {"1000001", "1000002"}, {1, 1}, {},
     "10$used.dat: 2 IDs are taken without a log entry while only 1 running doors can still serve them: at least 1 "
     "of these callers were not served; which ones shows once the doors have ended: check again then"},
    // The later door cannot hold the earlier ID, so the earlier one takes the early door.
    {"EachDoorItsOwnId", {door(1, 100), door(2, 250)}, {200, 300}, {"1000001", "1000002"}, {1, 0}, {}, ""},
};

class InProgressRule : public testing::TestWithParam<InProgressCase> {};

TEST_P(InProgressRule, TellsTheIdsARunningDoorMayStillServe) {
    const InProgressCase& c = GetParam();
    std::vector<CheckUnlogged> unlogged;
    for (size_t i = 0; i < c.latest.size(); i++) {
        unlogged.push_back({std::to_string(1000001 + i), "10$used.dat", static_cast<int>(i + 1)});
    }
    InProgress p = ruleinprogress(unlogged, c.doors, c.latest);
    std::vector<std::string> got, left;
    std::vector<int> nodes;
    for (const CheckInProgress& x : p.items) {
        got.push_back(x.id);
        nodes.push_back(x.node);
    }
    for (const CheckUnlogged& u : p.left) left.push_back(u.id);
    EXPECT_EQ(got, c.inprogress);
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(texts(p.warnings), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // Since when: the earliest door that could hold it.
    if (!p.items.empty()) {
        int64_t earliest = INT64_MAX;
        for (const CheckRunning& d : c.doors) earliest = std::min(earliest, d.start);
        EXPECT_EQ(p.items[0].since, "since " + std::to_string(earliest));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, InProgressRule, testing::ValuesIn(inprogresscases),
                         [](const testing::TestParamInfo<InProgressCase>& i) { return std::string(i.param.name); });

}  // namespace
