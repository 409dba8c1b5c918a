// identry: the prompt and confirmation, the search of the tier's code list, the used
// mark written in place, the used list, and the reports when a list cannot be used.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "testfiles.h"
#include "platform/syscalls.h"
#include "redeem/identry.h"

namespace fs = std::filesystem;

namespace {

// Types keys into identry on a fake platform in a scratch directory, then compares the whole
// screen text, the list files, the message file and the door's state with exact expectations.
// Together the tests pin the order of a redemption: nothing is opened until the ID is confirmed,
// the option file and both lists must be usable before the mark is written, and the used list gets
// its line last. The door, the system call table and the files outlive a single table row, so the
// loops reset whatever an earlier row could have left behind.
const std::string kPrompt =
    "\r\nHit <ENTER> to abort Subscription Redemption and return to menu.\r\n"
    "\r\nEnter $10 Subscription ID given by ZOLP? ";

// The screen from the typed ID to the confirmed answer, to be appended to kPrompt. The ID appears
// twice, once as the echo of the keys and once in the question.
std::string confirmed(const std::string& id) {
    return id + "\r\r\n\r\nYour Subscription ID is " + id + "?  (Y/n) ? Yes\r\r\n";
}

// An option file with one option: the entry checks it before the mark.
const std::string kOptions = "Kivado\r\n1\r\nOne\r\n";

class IdEntry : public ::testing::Test {
protected:
    // The scratch directory comes before the first relative path is used. The data directory and
    // caller name are set after freshcall, and a test that calls freshcall again and then checks a
    // report sets both again. The valid option file lets identry get past its option check unless
    // a test replaces it.
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        freshcall(0, 24);
        fs::create_directories("data/MSGS");
        // A DOS-style path: the reports are still expected under data/MSGS, so the backslash has
        // to end up as a directory separator.
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
        spit("kivado.cfg", kOptions);
    }
    void TearDown() override { fakeremove(); }

    // identry for tier 1 with the keys given; the result, or 99 if the door ended.
    int16_t enter(const std::string& typed) {
        keys(typed);
        int16_t result = 99;
        // If the door ends inside identry, the assignment never happens and the 99 stays. The
        // return value of runs is dropped here, so a test that expects the door to end calls runs
        // itself.
        runs([&] { result = identry(1); });
        return result;
    }
};

// Covers both ways out before the search: Enter on an empty field, and N to the question after a
// complete ID.
TEST_F(IdEntry, AbandonedEntryOpensNothing) {
    struct Case {
        const char* name;
        std::string typed;
        std::string screen;
    };
    const Case cases[] = {
        {"Enter at the prompt", "\r", kPrompt + "\r\r\n"},
        {"not confirmed", "1234567\rN",
         kPrompt + "1234567\r\r\n\r\nYour Subscription ID is 1234567?  (Y/n) ? No\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No code list at all: an entry that opened it would report the failure.
        EXPECT_EQ(enter(c.typed), ID_ABANDONED);
        EXPECT_EQ(takeout(), c.screen);
        EXPECT_FALSE(door.adjusted);
        // No key is left over, so the first case asked no question after the bare Enter.
        EXPECT_TRUE(fake.keys.empty());
        EXPECT_FALSE(fs::exists("data/MSGS/0001.msg"));
    }
}

// A match needs a complete line equal to the typed ID and closed by a line end. The mark
// overwrites that line in place and never changes the file's length: 2222222 becomes the seven
// characters "*USED* ", 123456 becomes "*USED*", and 7 becomes "*".
TEST_F(IdEntry, SearchAndMark) {
    struct Case {
        const char* name;
        std::string list;
        std::string typed;
        int16_t result;
        std::string listafter;
        std::string used;  // empty: no used list written
    };
    const std::string three = "1111111\r\n2222222\r\n3333333\r\n";
    // Two rows depend on exact sizes. The 23 x's fill one read of a long line, so the next piece
    // is 2222222 alone and matches. The NUL row passes its length, 1 + 2 + 7 + 2 = 12, because a
    // string built from the bare literal would stop at the NUL and be empty.
    const Case cases[] = {
        {"second of three", three, "2222222", ID_REDEEMED, "1111111\r\n*USED* \r\n3333333\r\n", "2222222\r\n"},
        {"first of three", three, "1111111", ID_REDEEMED, "*USED* \r\n2222222\r\n3333333\r\n", "1111111\r\n"},
        {"not in the list", three, "4444444", ID_NOTFOUND, three, ""},
        {"a prefix of an ID", three, "222222", ID_NOTFOUND, three, ""},
        // The mark stops at the line end: a shorter ID gets as much of it as fits.
        {"six characters", "123456\r\n7654321\r\n", "123456", ID_REDEEMED, "*USED*\r\n7654321\r\n", "123456\r\n"},
        {"six characters, LF", "123456\n654321\n", "123456", ID_REDEEMED, "*USED*\n654321\n", "123456\r\n"},
        {"one character", "7\n8\n", "7", ID_REDEEMED, "*\n8\n", "7\r\n"},
        {"lines ending in LF", "1111111\n2222222\n", "2222222", ID_REDEEMED, "1111111\n*USED* \n", "2222222\r\n"},
        {"last line without line end", "1111111\r\n2222222", "2222222", ID_NOTFOUND, "1111111\r\n2222222", ""},
        {"ID followed by a blank", "2222222 \r\n", "2222222", ID_NOTFOUND, "2222222 \r\n", ""},
        {"empty list", "", "2222222", ID_NOTFOUND, "", ""},
        {"piece of a long line", std::string(23, 'x') + "2222222\r\n", "2222222", ID_REDEEMED,
         std::string(23, 'x') + "*USED* \r\n", "2222222\r\n"},
        {"a line of a NUL byte", std::string("\0\r\n2222222\r\n", 12), "2222222", ID_REDEEMED,
         std::string("\0\r\n*USED* \r\n", 12), "2222222\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Redeemed IDs are appended to this file, so one left by the row before would show up in
        // this row's comparison.
        fs::remove("10$used.dat");
        door.adjusted = false;
        spit("10$code.dat", c.list);
        // The carriage return ends the ID field even when all seven characters are typed, and Y
        // answers the question.
        EXPECT_EQ(enter(c.typed + "\rY"), c.result);
        EXPECT_EQ(takeout(), kPrompt + confirmed(c.typed));
        EXPECT_EQ(slurp("10$code.dat"), c.listafter);
        // Existence is checked separately because slurp gives an empty string for a missing file
        // too.
        EXPECT_EQ(fs::exists("10$used.dat"), !c.used.empty());
        EXPECT_EQ(slurp("10$used.dat"), c.used);
        EXPECT_EQ(door.adjusted, c.result == ID_REDEEMED);
        // The typed ID is kept in the door's state even when the search fails.
        EXPECT_STREQ(door.subid.c_str(), c.typed.c_str());
    }
}

TEST_F(IdEntry, AnIdIsRedeemedOnce) {
    spit("10$code.dat", "1111111\r\n2222222\r\n3333333\r\n");
    // A used list that already has a line shows that redemption appends and does not rewrite.
    spit("10$used.dat", "1111111\r\n");
    EXPECT_EQ(enter("2222222\rY"), ID_REDEEMED);
    freshcall(0, 24);  // a later call
    // The second line now reads "*USED* ", which no longer equals 2222222. The failed attempt must
    // leave both files as the first one made them.
    EXPECT_EQ(enter("2222222\rY"), ID_NOTFOUND);
    EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n*USED* \r\n3333333\r\n");
    EXPECT_EQ(slurp("10$used.dat"), "1111111\r\n2222222\r\n");
}

TEST_F(IdEntry, TiersUseTheirOwnLists) {
    struct Case {
        int tier;
        const char* codes;
        const char* used;
        const char* text;
    };
    const Case cases[] = {
        {2, "25$code.dat", "25$used.dat", "$25"},
        {3, "XX$code.dat", "XX$used.dat", "$15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        // Set for both rows: tier 2 must ignore it and show $25, while tier 3 takes its text from
        // it. The tier 3 file names keep their XX prefix whatever the text says.
        door.alttext.set("$15");
        spit(c.codes, "7777777\r\n");
        keys("7777777\rY");
        EXPECT_EQ(identry(c.tier), ID_REDEEMED);
        EXPECT_NE(takeout().find(std::string("Enter ") + c.text + " Subscription ID given by ZOLP? "),
                  std::string::npos);
        EXPECT_STREQ(door.tiertext.c_str(), c.text);
        EXPECT_EQ(slurp(c.codes), "*USED* \r\n");
        EXPECT_EQ(slurp(c.used), "7777777\r\n");
        door.adjusted = false;
    }
}

TEST_F(IdEntry, DebugShowsEveryLineUpToTheMatch) {
    door.debug = true;
    spit("10$code.dat", "1111111\r\n2222222\r\n3333333\r\n");
    EXPECT_EQ(enter("2222222\rY"), ID_REDEEMED);
    // The lines come after the confirmation, one for each list line compared. 3333333 is missing
    // because the search stops at the match.
    EXPECT_EQ(takeout(), kPrompt + confirmed("2222222") +
                             "\r\nsubid = 2222222. actid = 1111111.\r\nsubid = 2222222. actid = 2222222.");
}

TEST_F(IdEntry, HackerWarning) {
    const std::string warning =
        "\r\nEntering an invalid Subscription ID will cause your account"
        "\r\nstatus to be lowered until the SysOp can check if there is a problem"
        "\r\nwith your Subscription ID.  You must call ZOLP to get a valid ID.\r\n";
    struct Case {
        const char* name;
        bool hacker;
        bool entfile;
        std::string before;  // what comes before the abort line
    };
    // The first row leaves hacker.ent in place with the setting off, so the file alone must show
    // nothing. In the last row its text replaces the built-in warning and runs straight into the
    // line end that starts kPrompt.
    const Case cases[] = {
        {"off", false, true, ""},
        {"on, no hacker.ent", true, false, warning},
        {"on, with hacker.ent", true, true, "\r\nGuessing IDs gets you nowhere."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshcall(0, 24);
        door.hacker = c.hacker;
        fs::remove("hacker.ent");
        if (c.entfile) spit("hacker.ent", "Guessing IDs gets you nowhere.");
        EXPECT_EQ(enter("\r"), ID_ABANDONED);
        EXPECT_EQ(takeout(), c.before + kPrompt + "\r\r\n");
    }
}

// Writes of the used mark fail, as on a full disk; everything else goes through.
ssize_t (*passwrite)(int, const void*, size_t);
ssize_t refusemark(int fd, const void* buf, size_t n) {
    // The length test keeps memcmp inside the buffer. It also means that only a full
    // seven-character mark is refused; the cut mark of a shorter ID would go through, so the test
    // using this needs a seven-character ID.
    if (n >= 7 && std::memcmp(buf, "*USED* ", 7) == 0) {
        errno = ENOSPC;
        return -1;
    }
    return passwrite(fd, buf, n);
}

// The rows fail at successive steps: opening the code list, opening the used list, writing the
// mark. After each one the code list is unchanged and the used list has no new line, so a failed
// redemption leaves the ID valid.
TEST_F(IdEntry, ListThatCannotBeUsed) {
    struct Case {
        const char* name;
        bool codelist;    // 10$code.dat exists
        bool useddir;     // 10$used.dat is a directory
        bool failmark;    // the mark cannot be written
        const char* report;
    };
    const Case cases[] = {
        {"no code list", false, false, false, "ntopen 10$code.dat"},
        {"used list cannot be opened", true, true, false, "ntopen 10$used.dat"},
        {"mark cannot be written", true, false, true, "write 10$code.dat"},
    };
    const std::string list = "1111111\r\n2222222\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshcall(0, 24);
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
        fs::remove_all("10$code.dat");
        // May be a directory made by the row before, not a file.
        fs::remove_all("10$used.dat");
        fs::remove("data/MSGS/0001.msg");
        if (c.codelist) spit("10$code.dat", list);
        if (c.useddir) fs::create_directory("10$used.dat");
        // Saved before the replacement goes in, since refusemark forwards every other write
        // through it.
        passwrite = sys.write;
        if (c.failmark) sys.write = refusemark;
        // The extra x is for the key wait that follows a report on the screen.
        EXPECT_EQ(enter("2222222\rYx"), ID_FILEERROR);
        // Must be undone before the next row: saving refusemark itself in passwrite would make it
        // call itself without end.
        sys.write = passwrite;
        EXPECT_EQ(takeout(), kPrompt + confirmed("2222222") + "Can't " + c.report + ". Aborting.\r\r\n" + erased());
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AH^ARCouldn't ") + c.report + ctla(". Jane Caller was on Mon Jan  2 12:00:00 1995\n^AN\r\n"));
        EXPECT_FALSE(door.adjusted);
        if (c.codelist) {
            EXPECT_EQ(slurp("10$code.dat"), list);
        }
        // A directory cannot be compared as text. Where there is none, the empty string covers
        // both a missing file and one that was opened but got no line.
        if (!c.useddir) {
            EXPECT_EQ(slurp("10$used.dat"), "");  // nothing appended
        }
    }
}

// What another program does to the code list between the unheld read that finds the
// line and the hold that confirms it, done here at the held open: the second open of
// the list in the entry (the first is the read's).
std::string meanwhile;  // "mark N", "append TEXT", "rewrite TEXT", "replace TEXT", "readfails"
int listopens = 0;
bool failreads = false;
int (*passopen)(const char*, int, mode_t);
ssize_t (*passread)(int, void*, size_t);

int openmeanwhile(const char* path, int flags, mode_t mode) {
    std::string p = path;
    if (p.size() >= 11 && p.compare(p.size() - 11, 11, "10$code.dat") == 0 && ++listopens == 2) {
        std::string what = meanwhile.substr(0, meanwhile.find(' ')), text = meanwhile.substr(meanwhile.find(' ') + 1);
        if (what == "mark") {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::stol(text));
            f.write("*USED* ", 7);
        } else if (what == "append") {
            std::ofstream(path, std::ios::binary | std::ios::app) << text;
        } else if (what == "rewrite") {  // the same file, cut and written again in place
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        } else if (what == "replace") {  // another file renamed over it
            std::ofstream("list.new", std::ios::binary) << text;
            fs::rename("list.new", path);
        } else if (what == "readfails") {
            failreads = true;
        }
    }
    return passopen(path, flags, mode);
}

ssize_t readmeanwhile(int fd, void* buf, size_t n) {
    if (failreads) {
        errno = EIO;
        return -1;
    }
    return passread(fd, buf, n);
}

TEST_F(IdEntry, WhatAnotherNodeDoesBetweenTheReadAndTheHold) {
    struct Case {
        const char* name;
        std::string list, typed, meanwhile;
        int16_t result;
        std::string listafter;
    };
    const Case cases[] = {
        {"the line marked, a later copy of the ID", "2222222\r\n1111111\r\n2222222\r\n", "2222222", "mark 0",
         ID_REDEEMED, "*USED* \r\n1111111\r\n*USED* \r\n"},
        {"the only line marked", "1111111\r\n2222222\r\n", "2222222", "mark 9", ID_NOTFOUND,
         "1111111\r\n*USED* \r\n"},
        {"another line marked", "1111111\r\n2222222\r\n", "2222222", "mark 0", ID_REDEEMED,
         "*USED* \r\n*USED* \r\n"},
        {"the ID appended by an import", "1111111\r\n", "2222222", "append 2222222\r\n", ID_REDEEMED,
         "1111111\r\n*USED* \r\n"},
        {"the open last line given its end", "1111111\r\n2222222", "2222222", "append \r\n", ID_REDEEMED,
         "1111111\r\n*USED* \r\n"},
        {"a Ctrl-Z at the end taken, the ID put there", "1111111\r\n\x1A", "2222222", "rewrite 1111111\r\n2222222\r\n",
         ID_REDEEMED, "1111111\r\n*USED* \r\n"},
        {"cut short and written again", "2222222\r\n1111111\r\n", "1111111", "rewrite 1111111\r\n", ID_REDEEMED,
         "*USED* \r\n"},
        {"another list renamed over it", "1111111\r\n", "1111111", "replace 3333333\r\n1111111\r\n", ID_REDEEMED,
         "3333333\r\n*USED* \r\n"},
    };
    passopen = sys.open;
    sys.open = openmeanwhile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("10$used.dat");
        door.adjusted = false;
        spit("10$code.dat", c.list);
        meanwhile = c.meanwhile;
        listopens = 0;
        EXPECT_EQ(enter(c.typed + "\rY"), c.result);
        EXPECT_EQ(takeout(), kPrompt + confirmed(c.typed));
        EXPECT_EQ(slurp("10$code.dat"), c.listafter);
        EXPECT_EQ(slurp("10$used.dat"), c.result == ID_REDEEMED ? c.typed + "\r\n" : "");
    }
    // A list that cannot be read under the hold says nothing of the ID: no "invalid".
    passread = sys.read;
    sys.read = readmeanwhile;
    spit("10$code.dat", "1111111\r\n");
    meanwhile = "readfails x";
    listopens = 0;
    EXPECT_EQ(enter("2222222\rYx"), ID_FILEERROR);
    failreads = false;
    sys.read = passread;
    sys.open = passopen;
    EXPECT_NE(takeout().find("Can't read 10$code.dat. Aborting."), std::string::npos);
}

// Unlike a list failure, which returns ID_FILEERROR, an unusable option file ends the door. The
// check follows the confirmation but precedes any change, so the caller's ID can still be redeemed
// later.
TEST_F(IdEntry, OptionFileThatCannotServeTakesNoId) {
    struct Case {
        const char* name;
        std::string options;  // kivado.cfg; empty: none
        const char* report;
    };
    const Case cases[] = {
        {"no option file", "", "ntopen kivado.cfg"},
        {"empty option file", "\r\n", "read kivado.cfg"},
        {"first line of 14 characters", "Kivado options\r\n1\r\nOne\r\n", "read kivado.cfg"},
        {"no option", "Kivado\r\n0\r\n", "read kivado.cfg"},
    };
    const std::string list = "1111111\r\n2222222\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("kivado.cfg");
        fs::remove("data/MSGS/0001.msg");
        if (!c.options.empty()) spit("kivado.cfg", c.options);
        spit("10$code.dat", list);
        keys("2222222\rYx");
        // Zero means that the door ended inside the call; a normal return would give -1.
        EXPECT_EQ(runs([] { identry(1); }), 0);
        EXPECT_EQ(takeout(), kPrompt + confirmed("2222222") + "Can't " + c.report + ". Aborting.\r\r\n" + erased());
        EXPECT_EQ(slurp("data/MSGS/0001.msg"),
                  ctla("^AH^ARCouldn't ") + c.report + ctla(". Jane Caller was on Mon Jan  2 12:00:00 1995\n^AN\r\n"));
        EXPECT_EQ(slurp("10$code.dat"), list);
        // Stricter than comparing contents: the used list must not even be created.
        EXPECT_FALSE(fs::exists("10$used.dat"));
        EXPECT_FALSE(door.adjusted);
    }
}

// By the time the append fails the mark is already in the code list, so the redemption stands. The
// caller sees nothing of the failure, and the message names the ID because the used list lacks it.
TEST_F(IdEntry, UsedListThatFillsUpIsReportedAndTheIdStaysRedeemed) {
    spit("10$code.dat", "1111111\r\n2222222\r\n");
    failwritesto("10$used.dat");
    EXPECT_EQ(enter("2222222\rY"), ID_REDEEMED);
    // One refused write: the append is not tried again.
    EXPECT_EQ(failwrites.refused, 1);
    EXPECT_EQ(takeout(), kPrompt + confirmed("2222222"));
    EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n*USED* \r\n");
    EXPECT_EQ(slurp("10$used.dat"), "");
    EXPECT_EQ(slurp("data/MSGS/0001.msg"),
              ctla("^AH^ARCouldn't write ID 2222222 to 10$used.dat. Jane Caller was on Mon Jan  2 12:00:00 1995\n^AN\r\n"));
    EXPECT_TRUE(door.adjusted);
}

// Short IDs leave only the start of the mark in the list, so any non-empty leading part counts,
// down to "*". The empty line has to be excluded explicitly, as it is a leading part of
// everything, and "*USED* 1" fails for being longer than the mark.
TEST(UsedMark, WholeOrLeadingPartOfTheMark) {
    struct Case {
        const char* line;
        bool marked;
    };
    const Case cases[] = {
        {"*USED* ", true}, {"*USED*", true}, {"*U", true}, {"*", true},
        {"", false}, {"*USED* 1", false}, {"*USED", true}, {"*USEd", false},
        {"1234567", false}, {"USED* ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ismarked(c.line), c.marked);
    }
}

}  // namespace
