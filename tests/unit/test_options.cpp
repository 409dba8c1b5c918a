// pickoption: which option file a tier reads, the numbered menu, the caller's number,
// the chosen 17-line block loaded into the account change, the line limits that shift
// a file, the debug listing, and the files that cannot serve.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "testfiles.h"
#include "redeem/moduser.h"
#include "redeem/options.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Option block k: every one of its 17 lines differs from the same line of any other
// block, and each fits its line's limit.
Lines block(int k) {
    std::string n = std::to_string(k);
    return {std::to_string(20 + k), std::to_string(10 * k), std::to_string(1000000 * k + k),
            "fa" + n, "fb" + n, "fc" + n, "fd" + n, "ex" + n, "rs" + n,
            std::to_string(5 * k),
            "ra" + n, "rb" + n, "rc" + n, "rd" + n, "xr" + n, "sr" + n,
            std::to_string(100 + k)};
}

std::string crlf(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// An option file: line 1, the count, the descriptions, then the blocks.
std::string optionfile(const Lines& descriptions, const std::vector<Lines>& blocks,
                       const std::string& count = "") {
    std::string s = "first line\r\n" + (count.empty() ? std::to_string(descriptions.size()) : count) + "\r\n";
    s += crlf(descriptions);
    for (const Lines& b : blocks) s += crlf(b);
    return s;
}

std::string numbered(int n) {
    return optionfile([n] {
        Lines d;
        for (int i = 1; i <= n; i++) d.push_back("Option " + std::to_string(i));
        return d;
    }(), [n] {
        std::vector<Lines> b;
        for (int i = 1; i <= n; i++) b.push_back(block(i));
        return b;
    }());
}

// The 16 account-change fields and the notice user's line, in block order.
Lines loaded() {
    const AccountChange& a = change;
    return {a.newlevel.c_str(), a.extexp.c_str(), a.credits.c_str(), a.flag1.c_str(),
            a.flag2.c_str(), a.flag3.c_str(), a.flag4.c_str(), a.exemptions.c_str(),
            a.restrictions.c_str(), a.addmin.c_str(), a.flag1r.c_str(), a.flag2r.c_str(),
            a.flag3r.c_str(), a.flag4r.c_str(), a.exemptr.c_str(), a.restrictr.c_str()};
}

Lines first16(const Lines& b) { return Lines(b.begin(), b.begin() + 16); }

const std::string kHeading = "\f\r\nPlease choose the type of subscription to best fit your needs :\r\n\r\n";

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        freshcall(0, 60);  // room for the debug listing without a page pause
        fs::create_directories("data/MSGS");
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
        change = AccountChange{};
    }
    void TearDown() override { fakeremove(); }

    // pickoption with the keys given; the exit code, or -1 when it returned.
    int pick(int tier, const std::string& typed) {
        keys(typed);
        return runs([tier] { pickoption(tier); });
    }
};

TEST_F(Options, TierFileOrKivadoCfg) {
    spit("10$code.cfg", optionfile({"Ten dollars"}, {block(1)}));
    spit("xx$CODE.cfg", optionfile({"Alternate"}, {block(3)}));
    spit("kivado.cfg", optionfile({"Default"}, {block(7)}));
    struct Case {
        int tier;
        const char* description;
        int block;
    };
    const Case cases[] = {{1, "Ten dollars", 1}, {2, "Default", 7}, {3, "Alternate", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        EXPECT_EQ(pick(c.tier, "1\r"), -1);
        EXPECT_EQ(takeout(), kHeading + "  1)  " + c.description + "\r\n\r\nNumber #1\r\r\n");
        EXPECT_EQ(loaded(), first16(block(c.block)));
    }
}

TEST_F(Options, TwelveOptionsLineUp) {
    spit("kivado.cfg", numbered(12));
    EXPECT_EQ(pick(1, "12\r"), -1);
    std::string menu;
    for (int i = 1; i <= 12; i++) menu += (i < 10 ? "  " : " ") + std::to_string(i) + ")  Option " + std::to_string(i) + "\r\n";
    EXPECT_EQ(takeout(), kHeading + menu + "\r\nNumber #12\r\r\n");
    EXPECT_EQ(loaded(), first16(block(12)));
}

TEST_F(Options, ThirdOfThreeIsLoaded) {
    std::vector<Lines> blocks = {block(1), block(2), block(3)};
    // Numbers as the C library reads them: blanks and a sign first, text after.
    blocks[2][0] = "+61";
    blocks[2][1] = " 30";
    blocks[2][2] = "87654321";
    blocks[2][9] = "15m";
    spit("kivado.cfg", optionfile({"One", "Two", "Three"}, blocks));
    EXPECT_EQ(pick(1, "3\r"), -1);
    EXPECT_EQ(loaded(), first16(blocks[2]));
    EXPECT_EQ(change.inewlevel, 61);
    EXPECT_EQ(change.iextexp, 30);
    EXPECT_EQ(change.lcredits, 87654321);
    EXPECT_EQ(change.iaddmin, 15);
    EXPECT_EQ(door.imsguser, 103);
    EXPECT_EQ(slurp("activity.log"), ctla("^AN^AG* Jane Caller picked subscription option 3.\r\n"));
}

TEST_F(Options, OnlyANumberOfTheMenuEndsThePrompt) {
    spit("kivado.cfg", numbered(1));
    EXPECT_EQ(pick(1, "0\r2\r\r1\r"), -1);
    EXPECT_EQ(takeout(), kHeading + "  1)  Option 1\r\n\r\nNumber #0\r\r\nNumber #2\r\r\nNumber #\r\r\nNumber #1\r\r\n");
    EXPECT_EQ(loaded(), first16(block(1)));
    EXPECT_EQ(slurp("activity.log"), ctla("^AN^AG* Jane Caller picked subscription option 1.\r\n"));
}

TEST_F(Options, OverlongLinesShiftTheFile) {
    // A description of 75 characters: its first 70 are option 1's, the other 5 become
    // option 2's, and option 2's own line becomes the first line of block 1.
    std::string longtext = std::string(70, 'd') + "extra";
    spit("kivado.cfg", optionfile({longtext, "99"}, {block(1), block(2)}));
    EXPECT_EQ(pick(1, "1\r"), -1);
    EXPECT_EQ(takeout(), kHeading + "  1)  " + std::string(70, 'd') + "\r\n  2)  extra\r\n\r\nNumber #1\r\r\n");
    Lines got = loaded();
    EXPECT_EQ(got[0], "99");
    EXPECT_EQ(got[1], block(1)[0]);
    EXPECT_EQ(got[2], block(1)[1]);

    // 25 letters fit a letter line; 26 leave the line end for the next field.
    struct Case {
        std::string letters;
        Lines flags;  // flag1, flag2, flag3 after the pick
    };
    const Case cases[] = {
        {std::string(25, 'L'), {std::string(25, 'L'), "fb1", "fc1"}},
        {std::string(26, 'L'), {std::string(26, 'L'), "", "fb1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters.size());
        Lines b = block(1);
        b[3] = c.letters;
        spit("kivado.cfg", optionfile({"One"}, {b}));
        EXPECT_EQ(pick(1, "1\r"), -1);
        got = loaded();
        EXPECT_EQ(Lines(got.begin() + 3, got.begin() + 6), c.flags);
    }
}

TEST_F(Options, DescriptionMissingAtTheEndShowsTheOneBefore) {
    spit("kivado.cfg", "cfg\r\n3\r\nOne\r\nTwo\r\n");
    EXPECT_EQ(pick(1, "3\r"), -1);
    EXPECT_EQ(takeout(), kHeading + "  1)  One\r\n  2)  Two\r\n  3)  Two\r\n\r\nNumber #3\r\r\n");
}

TEST_F(Options, DebugListing) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        door.debug = debug;
        spit("kivado.cfg", numbered(1));
        EXPECT_EQ(pick(1, "1\r"), -1);
        std::string listing =
            "newlevel       = 21.\r\n"
            "days to extend = 10.\r\n"
            "credits to add = 1000001.\r\n"
            "flag1          = fa1.\r\n"
            "flag2          = fb1.\r\n"
            "flag3          = fc1.\r\n"
            "flag4          = fd1.\r\n"
            "exemptions     = ex1.\r\n"
            "restrictions   = rs1.\r\n"
            "minutes to add = 5.\r\n"
            "\r\ninewlevel      = 21.\r\n"
            "lcredits       = 1000001.\r\n"
            "iextexp        = 10.\r\n"
            "iaddmin        = 5.\r\n"
            "flag1r         = ra1.\r\n"
            "flag2r         = rb1.\r\n"
            "flag3r         = rc1.\r\n"
            "flag4r         = rd1.\r\n"
            "exemptr        = xr1.\r\n"
            "restrictr      = sr1.\r\n"
            "smsguser       = 101.\r\n"
            "imsguser       = 101.\r\n";
        EXPECT_EQ(takeout(), kHeading + "  1)  Option 1\r\n\r\nNumber #1\r\r\n" + (debug ? listing : ""));
    }
}

TEST_F(Options, NoticeUser) {
    struct Case {
        const char* line;
        uint16_t imsguser;
    };
    // An empty or zero line keeps the user who had the notices; the number keeps
    // its low 16 bits.
    const Case cases[] = {{"7", 7}, {"", 3}, {"0", 3}, {"65543", 7}, {"x", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        door.imsguser = 3;
        Lines b = block(1);
        b[16] = c.line;
        spit("kivado.cfg", optionfile({"One"}, {b}));
        EXPECT_EQ(pick(1, "1\r"), -1);
        EXPECT_EQ(door.imsguser, c.imsguser);
    }
}

TEST_F(Options, ShortFileKeepsTheFieldsItDoesNotReach) {
    spit("kivado.cfg", numbered(1));
    EXPECT_EQ(pick(1, "1\r"), -1);
    // A second file that ends after the minutes line of its block.
    Lines part = block(2);
    part.resize(10);
    spit("kivado.cfg", optionfile({"Two"}, {part}));
    EXPECT_EQ(pick(1, "1\r"), -1);
    Lines want = first16(block(1));
    for (size_t i = 0; i < 10; i++) want[i] = part[i];
    EXPECT_EQ(loaded(), want);
    EXPECT_EQ(change.iextexp, 20);
    EXPECT_EQ(door.imsguser, 101);  // the notice line of the first file
}

TEST_F(Options, FileThatCannotServeEndsTheDoor) {
    struct Case {
        const char* name;
        std::string contents;  // of 10$code.cfg; empty: no option file at all
        std::string report;
    };
    const Case cases[] = {
        {"no file", "", "ntopen kivado.cfg"},
        {"no options", optionfile({}, {}, "0"), "read 10$code.cfg"},
        {"count without digits", optionfile({"One"}, {block(1)}, "one"), "read 10$code.cfg"},
        {"no count line", "first line\r\n", "read 10$code.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("10$code.cfg");
        fs::remove("data/MSGS/0001.msg");
        if (!c.contents.empty()) spit("10$code.cfg", c.contents);
        EXPECT_EQ(pick(1, "x"), 0);
        EXPECT_EQ(takeout(), "Can't " + c.report + ". Aborting.\r\r\n" + erased());
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AH^ARCouldn't ") + c.report + ctla(". Jane Caller was on Mon Jan  2 12:00:00 1995\n^AN\r\n"));
        EXPECT_FALSE(fs::exists("activity.log"));
    }
}

}  // namespace
