// The rules on single files' facts: the test drive without its block, profit2.dat of
// the wrong length, and the stock against --low, which counts no list it could not read.
#include <gtest/gtest.h>

#include "check/rulesfiles.h"
#include "factsfixture.h"

namespace {

using namespace checkfacts;

TEST(DriveBlockRule, WarnsOnlyOfADriveOfferedWithoutItsBlock) {
    CheckDrive drive;
    CheckBlock block;
    drive.file = readfile("testdrv.dat");
    block.file = missingfile("testdrv.cfg");
    EXPECT_EQ(texts(ruledriveblock(drive, block)).size(), 1u);
    block.file = unreadfile("testdrv.cfg");  // there: its own warning says it cannot be read
    EXPECT_TRUE(ruledriveblock(drive, block).kept.empty());
    drive.file = missingfile("testdrv.dat");
    block.file = missingfile("testdrv.cfg");
    EXPECT_TRUE(ruledriveblock(drive, block).kept.empty());
}

TEST(ProfitLengthRule, WarnsOfAFileReadWholeButNotOneRecord) {
    CheckProfit p;
    p.file = readfile("profit2.dat");
    p.length = 716;
    EXPECT_EQ(texts(ruleprofitlength(p)), std::vector<std::string>{"profit2.dat: 716 bytes, not 717: the door counts "
                                                                   "no sale in it (and tells the sysop at each sale)"});
    p.whole = true;
    p.length = 717;
    EXPECT_TRUE(ruleprofitlength(p).kept.empty());
    p.whole = false;
    p.file = unreadfile("profit2.dat");  // its length tells nothing then
    EXPECT_TRUE(ruleprofitlength(p).kept.empty());
}

TEST(LowStockRule, WarnsOfEachTierUnderTheThreshold) {
    CheckList lists[3] = {tier(1, {"1000001", "1000002", "1000003"}, 0, {}), tier(2, {}, 1, {"2500001"}), notier(3)};
    CheckStock stock[3] = {{3, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    std::vector<std::string> none = {};
    EXPECT_EQ(texts(rulelowstock(lists, stock, -1)), none);
    EXPECT_EQ(texts(rulelowstock(lists, stock, 0)), none);
    EXPECT_EQ(texts(rulelowstock(lists, stock, 3)), std::vector<std::string>{"25$code.dat: no unused ID left: every "
                                                                             "caller who buys an ID of this tier is "
                                                                             "refused"});
    EXPECT_EQ(texts(rulelowstock(lists, stock, 4))[0], "10$code.dat: 3 unused IDs left, fewer than 4: import more "
                                                       "before they run out");
    lists[1].codes = unreadfile("25$code.dat");  // not counted: nothing told of it
    EXPECT_EQ(texts(rulelowstock(lists, stock, 4)).size(), 1u);
}

// The stock is the IDs never sold, not the lines: three lines of which two were sold
// already are one ID left.
TEST(LowStockRule, CountsTheIdsNeverSold) {
    CheckList lists[3] = {tier(1, {"1000001", "1000002", "1000003"}, 0, {"1000001", "1000002"}), notier(2), notier(3)};
    CheckStock stock[3] = {{3, 2, 0}, {}, {}};
    EXPECT_EQ(texts(rulelowstock(lists, stock, 2)), std::vector<std::string>{"10$code.dat: 1 unused IDs left, fewer "
                                                                             "than 2: import more before they run "
                                                                             "out"});
    EXPECT_TRUE(rulelowstock(lists, stock, 1).kept.empty());
}

}  // namespace
