// applyspecial: which record of specials.cfg a date picks (a clock the test sets), what
// the picked offer does to the account change, and what it shows and logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "redeem/moduser.h"
#include "redeem/specials.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

// Noon (UTC, the tests' local time) of some days of 1995.
const int64_t kJan15 = 790171200, kJan16 = 790257600, kFeb5 = 791985600, kDec10 = 818596800;

class Specials : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/msgs");
    }
    void TearDown() override { fakeremove(); }
    // A fresh call on the given day with the option's change loaded: level 50, 1000
    // credits.
    void on(int64_t day) {
        fake.epoch = day;
        fake.nowms = 0;
        freshcall(0, 0);
        cd.datadir.set("data/");
        cd.callername.set("Jo Caller");
        change = AccountChange{};
        change.newlevel.set("50");
        change.credits.set("1000");
        change.lcredits = 1000;
        door.specialdays = 99;  // a leftover: a call without a match must clear it
    }
};

// Five lines a record: month, day, extra days, level, extra credits.
std::string offer(const std::string& month, int day, int days, int level, long credits) {
    return month + "\r\n" + std::to_string(day) + "\r\n" + std::to_string(days) + "\r\n" + std::to_string(level) +
           "\r\n" + std::to_string(credits) + "\r\n";
}

TEST_F(Specials, TheFirstRecordThatMatchesTheDateWins) {
    struct Case {
        const char* name;
        std::string file;
        int64_t day;
        bool applied;
        int days;
        const char* level;
        const char* credits;
    };
    const std::string two = offer("Jan", 15, 5, 60, 100) + offer("aLL", 0, 2, 0, 0);
    const Case cases[] = {
        {"its day and month", two, kJan15, true, 5, "60", "1100"},
        {"the next day: the second", two, kJan16, true, 2, "50", "1000"},
        {"All in any case, day 0", offer("ALL", 0, 3, 0, 0), kFeb5, true, 3, "50", "1000"},
        {"a month in capitals, day 0", offer("DEC", 0, 4, 0, 0), kDec10, true, 4, "50", "1000"},
        {"a month in lower case", offer("dec", 10, 4, 0, 0), kDec10, true, 4, "50", "1000"},
        {"another day", offer("Dec", 11, 4, 0, 0), kDec10, false, 0, "50", "1000"},
        {"another month", offer("Jan", 0, 4, 0, 0), kDec10, false, 0, "50", "1000"},
        // "December" is read in pieces of three: "Dec", then "emb" as the day, and so on.
        {"a month written out shifts the file", offer("December", 0, 4, 0, 0) + offer("All", 0, 6, 0, 0), kDec10,
         false, 0, "50", "1000"},
        // The second record ends after its day: its other fields are the first's.
        {"a record cut short", offer("Mar", 1, 7, 61, 5) + "Feb\r\n0\r\n", kFeb5, true, 7, "61", "1005"},
        {"an empty file", "", kJan15, false, 0, "50", "1000"},
        {"binary bytes", std::string("\0\xff\x01\x1a\r\n\x80\x90\n\0\0\0", 13), kJan15, false, 0, "50", "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on(c.day);
        spit("specials.cfg", c.file);
        EXPECT_EQ(applyspecial(), c.applied);
        EXPECT_EQ(door.specialdays, c.days);
        EXPECT_STREQ(change.newlevel.c_str(), c.level);
        EXPECT_STREQ(change.credits.c_str(), c.credits);
        if (!c.applied) {
            EXPECT_EQ(takeout(), "");
            EXPECT_FALSE(fs::exists("activity.log"));
        }
        fs::remove("activity.log");
    }
}

TEST_F(Specials, WhatAnOfferShowsAndLogs) {
    struct Case {
        const char* name;
        int days;
        long credits;
        std::string screen;
        std::string log;
    };
    const Case cases[] = {
        {"days and credits", 5, 250,
         ctla("\r\nSpecial:  Your subscription will be extended 5 extra days!\r\nSpecial:  You have received 250 "
              "extra credits!\r\n"),
         ctla("^AN^AG# Valid SSE.  Subscription extended by 5 extra days\r\n^AN^AG# Valid SSE.  250 extra credits "
              "given to Jo Caller\r\n")},
        // No days: nothing about them on the screen, but the log line with 0 is written.
        {"credits only", 0, 250, ctla("\r\nSpecial:  You have received 250 extra credits!\r\n"),
         ctla("^AN^AG# Valid SSE.  Subscription extended by 0 extra days\r\n^AN^AG# Valid SSE.  250 extra credits "
              "given to Jo Caller\r\n")},
        {"days only", 3, 0, ctla("\r\nSpecial:  Your subscription will be extended 3 extra days!\r\n"),
         ctla("^AN^AG# Valid SSE.  Subscription extended by 3 extra days\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on(kJan15);
        fs::remove("activity.log");
        spit("specials.cfg", offer("Jan", 15, c.days, 0, c.credits));
        EXPECT_TRUE(applyspecial());
        EXPECT_EQ(takeout(), c.screen);
        EXPECT_EQ(slurp("activity.log"), c.log);
        EXPECT_EQ(change.lcredits, 1000 + c.credits);
    }
}

TEST_F(Specials, DebugShowsEveryRecordTried) {
    on(kJan16);
    door.debug = true;
    spit("specials.cfg", offer("Jan", 15, 5, 60, 100) + offer("Feb", 16, 1, 0, 0) + offer("All", 0, 2, 0, 0));
    EXPECT_TRUE(applyspecial());
    EXPECT_EQ(takeout(),
              "\r\nMonth = Jan. Days = 15. Extra Days = 5. New Level = 60. Credits 100.\r\n"
              "\r\nMonth = Feb. Days = 16. Extra Days = 1. New Level = 0. Credits 0.\r\n"
              "\r\nDays for this special match, but month might not"
              "\r\nMonth = All. Days = 0. Extra Days = 2. New Level = 0. Credits 0.\r\n"
              "\r\nDays for this special match, but month might not"
              "\r\nThis special matches todays Month and date"
              "\r\nSpecial:  Your subscription will be extended 2 extra days!\r\n");
}

TEST_F(Specials, UnreadableFileIsReportedAndNothingApplied) {
    on(kJan15);
    fs::create_directory("specials.cfg");
    keys("x");
    bool applied = true;
    EXPECT_EQ(runs([&] { applied = applyspecial(); }), -1);
    EXPECT_FALSE(applied);
    EXPECT_EQ(door.specialdays, 99);  // left as it was
    EXPECT_EQ(takeout(), "Can't ntopen specials.cfg. Aborting.\r\r\n" + erased());
    EXPECT_EQ(slurp("data/msgs/0001.msg"),
              ctla("^AH^ARCouldn't ntopen specials.cfg. Jo Caller was on Sun Jan 15 12:00:00 1995\n^AN\r\n"));
}

}  // namespace
