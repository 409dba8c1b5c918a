// The rule that no caller who pays ends worse off than one who never paid, on hand-made
// facts: an option's level at once and its days' end, against the BBS's account values,
// the test drive, a special offer, and what cannot be told.
#include <gtest/gtest.h>

#include "check/rulesexpiry.h"
#include "factsfixture.h"

namespace {

using namespace checkfacts;

// A door with kivado.cfg read by all three tiers, its one option given days and a level
// (its block's level line at line 4), and a $10 code list.
struct Door {
    std::vector<CheckOptionFile> optionfiles;
    CheckList lists[3] = {tier(1, {"1000001"}, 0, {}), notier(2), notier(3)};
    CheckDrive drive;
    CheckBlock testdrive;
    CheckSpecials specials;
    CheckMainIni mainini;

    Door(const char* days, const char* level) {
        CheckOptionFile of;
        of.file = readfile("kivado.cfg");
        of.tiers[0] = of.tiers[1] = of.tiers[2] = true;
        of.count = 1;
        CheckOption o;
        o.description = "One month";
        o.change.extexp.set(days);
        o.change.iextexp = static_cast<int16_t>(std::atoi(days));
        o.change.newlevel.set(level);
        o.line = 4;
        of.options.push_back(o);
        optionfiles.push_back(of);
        drive.file = missingfile("testdrv.dat");
        testdrive.file = missingfile("testdrv.cfg");
        specials.file = missingfile("specials.cfg");
        mainini.path = "/sbbs/ctrl/main.ini";
        mainini.file = readfile(mainini.path);
        BbsAccounts& a = mainini.accounts;
        a.hasnewlevel = a.hasexpiredlevel = true;
        a.newlevel = 50;
        a.expiredlevel = 0;
    }
    CheckExpiry judge(Warnings& w) {
        return ruleexpiry(ExpiryFacts{&optionfiles, lists, &drive, &testdrive, &specials, 0, &mainini}, w);
    }
};

TEST(ExpiryRule, DaysOnAStockBbsDropTheCallerWhenTheyEnd) {
    Door d("30", "");
    Warnings w;
    CheckExpiry e = d.judge(w);
    EXPECT_EQ(e.judged, 1);
    EXPECT_EQ(e.mainini, "/sbbs/ctrl/main.ini");
    // At the days line, the one after the block's level line.
    EXPECT_EQ(texts(w), std::vector<std::string>{
                            "kivado.cfg:5: $10 option 1 gives 30 days and no level: a caller who never expired (new "
                            "users: level 50) drops to level 0 when those days end (SCFG: System -> Expired Account "
                            "Values -> Level)"});
    ASSERT_EQ(e.worse.size(), 1u);
    EXPECT_EQ(e.worse[0].line, 5);
}

TEST(ExpiryRule, AnExpiredLevelOfNewUsersLosesNothing) {
    Door d("30", "60");
    d.mainini.accounts.expiredlevel = 50;
    Warnings w;
    CheckExpiry e = d.judge(w);
    EXPECT_EQ(e.judged, 1);
    EXPECT_TRUE(e.worse.empty());
    EXPECT_TRUE(w.kept.empty());
}

TEST(ExpiryRule, ALowerLevelDropsTheCallerAtOnce) {
    Door d("0", "20");
    d.mainini.accounts.expiredlevel = 50;
    Warnings w;
    d.judge(w);
    EXPECT_EQ(texts(w), std::vector<std::string>{
                            "kivado.cfg:4: $10 option 1 gives 0 days and level 20: a caller who never expired (new "
                            "users: level 50) drops to level 20 at once (the option's level line: 50 or more, or "
                            "none, keeps the level)"});
}

TEST(ExpiryRule, ALevelThatExpiresToAValidationSetCannotBeTold) {
    Door d("30", "60");
    d.mainini.accounts.misc[60] = kExpireToValues;
    d.mainini.accounts.expireto[60] = 3;
    Warnings w;
    CheckExpiry e = d.judge(w);
    EXPECT_TRUE(w.kept.empty());
    ASSERT_EQ(e.untold.size(), 1u);
    EXPECT_EQ(e.untold[0].line, 4);
    EXPECT_NE(e.untold[0].text.find("level 60 expires to validation value set 3"), std::string::npos) << e.untold[0].text;
}

TEST(ExpiryRule, WithoutMainIniItCountsWhatItCannotJudge) {
    Door d("30", "");
    d.mainini = CheckMainIni{};
    d.mainini.unknown = "no BBS control directory found (--ctrl, SBBSCTRL, ../../ctrl)";
    Warnings w;
    CheckExpiry e = d.judge(w);
    EXPECT_EQ(e.judged, 1);
    EXPECT_EQ(e.unknown, d.mainini.unknown);
    EXPECT_TRUE(e.worse.empty());
    EXPECT_TRUE(w.kept.empty());
}

TEST(ExpiryRule, OnlyTheTiersWithACodeListAreOffered) {
    Door d("30", "");
    d.lists[0] = notier(1);
    Warnings w;
    EXPECT_EQ(d.judge(w).judged, 0);
    EXPECT_TRUE(w.kept.empty());
}

TEST(ExpiryRule, AnOfferIsNamedWhereItMakesAnOptionWorse) {
    Door d("0", "");
    d.specials.file = readfile("specials.cfg");
    CheckOffer o;
    o.line = 1;
    o.dates = "every day";
    o.days = 30;
    d.specials.offers.push_back(o);
    Warnings w;
    CheckExpiry e = d.judge(w);
    EXPECT_EQ(e.judged, 1);  // the option alone gives nothing; the offer is judged
    EXPECT_EQ(texts(w), std::vector<std::string>{
                            "specials.cfg:1: the offer of every day (+30 extra days) with $10 option 1 gives 30 days "
                            "and no level: a caller who never expired (new users: level 50) drops to level 0 when "
                            "those days end (SCFG: System -> Expired Account Values -> Level)"});
}

TEST(ExpiryRule, TheTestDriveCountsOnlyForCallersBelowItsLevel) {
    for (int16_t drivelevel : {60, 50}) {
        Door d("0", "");
        d.drive.file = readfile("testdrv.dat");
        d.drive.complete = true;
        d.drive.level = drivelevel;
        d.testdrive.file = readfile("testdrv.cfg");
        d.testdrive.change.iextexp = 3;
        Warnings w;
        CheckExpiry e = d.judge(w);
        // New users (level 50) count as subscribers at a drive level of 50 and get none.
        EXPECT_EQ(e.judged, drivelevel == 60 ? 1 : 0) << drivelevel;
        EXPECT_EQ(w.kept.size(), drivelevel == 60 ? 1u : 0u) << drivelevel;
    }
}

}  // namespace
