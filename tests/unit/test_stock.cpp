// The ID stock tools: the count of a tier's unused IDs and the import of an ID list
// into a tier's code list, with the reports when a file cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bbs/calldata.h"
#include "door/doorstate.h"
#include "fakeplatform.h"
#include "sysop/stock.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

// Expected screen of a count, built from the number and the tier's text. The erased() at the end
// is what the pause after the line leaves, so a caller has to queue one key for it.
std::string counted(int n, const std::string& tiertext) {
    return "\r\nThere are " + std::to_string(n) + " VALID UNUSED " + tiertext +
           " account id numbers left!\r\n" + erased();
}

// Screen of a failed open, write or cut, shared by the count and the import. It ends in a pause
// too.
std::string failed(const std::string& what) {
    return "Can't " + what + ". Aborting.\r\r\n" + erased();
}

// Text of the message left for a failure. The name is the one SetUp puts in cd.callername, and the
// date stays the same because no test here sets the clock. The reason goes in outside ctla, so it
// is compared exactly as given.
std::string shortmessage(const std::string& what) {
    return ctla("^AH^ARCouldn't ") + what + ctla(". Jane Sysop was on Mon Jan  2 12:00:00 1995\n^AN\r\n");
}

// What the import shows once it is done, with its pause.
std::string imported(long added, long skipped, long already = 0) {
    return "\r\n" + std::to_string(added) + (added == 1 ? " ID" : " IDs") + " added, " + std::to_string(skipped) +
           (skipped == 1 ? " line" : " lines") + " skipped" +
           (already ? ", " + std::to_string(already) + " already in the list" : "") + ".\r\n" + erased();
}

// The import's screen up to the typed path, for the $10 tier on a plain terminal.
const std::string kImportPrompt =
    "\f\r\nImport $10 Subscription IDs\r\n"
    "\r\nEnter path\\filename of SID?????.ZOL file containing $10 codes:\r\n";

// Runs each test in a scratch directory named after it, with a fresh call and Jane Sysop as the
// caller. The two helpers queue the keys first and then run the tool, because its pause waits for
// a key.
class Stock : public ::testing::Test {
protected:
    // The scratch directory, ending in a separator: ImportPathInAnyCase appends "home/..." to it
    // directly.
    std::string dir;
    void SetUp() override {
        fakeinstall();
        dir = scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        freshcall(0, 24);
        fs::create_directories("data/MSGS");
        fs::create_directories("ids");
        cd.datadir.set("data\\");
        cd.callername.set("Jane Sysop");
        // The text of tier 3. Tiers 1 and 2 have fixed ones, $10 and $25.
        door.alttext.set("$15");
    }
    void TearDown() override { fakeremove(); }

    // countunused with one key for the pause; its result and what it showed.
    int count(int tier, std::string& screen) {
        // Must come before the call, which does not return until its pause has read a key.
        keys("x");
        int result = countunused(tier);
        screen = takeout();
        return result;
    }
    // importids for tier 1 with the path typed, then Enter and a key for each pause.
    int import(const std::string& typed, const std::string& more = "x") {
        // Pass an empty string as more when no pause is expected. A key left over would still be
        // in fake.keys afterwards, and several tests check that it is empty.
        keys(typed + "\r" + more);
        return importids(1);
    }
};

// The count goes by line ends: a last line without one is left out, while an empty line counts as
// unused. A used mark is "*USED* " or any shorter beginning of it, in capitals, so "*U" is a mark
// and "*USEd" is not. A line is taken in pieces of up to 23 characters, each judged alone: 23 x's
// followed by "1234567" make two.
TEST_F(Stock, CountsEveryLineThatIsNoUsedMark) {
    std::string seventythousand;  // more than a 16-bit count holds
    for (int i = 0; i < 70000; i++) seventythousand += std::to_string(1000000 + i) + "\r\n";
    std::string hundredfifty;
    // Two lines of every 15 are used marks: 150 / 15 * 2 = 20 used, which leaves 130.
    for (int i = 0; i < 150; i++) hundredfifty += i % 15 < 2 ? "*USED* \r\n" : std::to_string(1000000 + i) + "\r\n";
    struct Case {
        const char* name;
        std::string list;
        int unused;
    };
    const Case cases[] = {
        {"150 lines, 20 used", hundredfifty, 130},
        {"used marks, whole and shortened", "*USED* \r\n*USED*\n*U\r\n*\r\n1234567\r\n", 1},
        {"a mark with more after it is no mark", "*USED* 1\r\n*USEd\r\n", 2},
        {"empty lines count", "\r\n\n1234567\r\n\r\n", 4},
        {"last line without its line end", "1111111\r\n2222222", 1},
        {"last line that is a CR alone", "1111111\r\n\r", 1},
        {"a line of 22 characters is one line", std::string(22, 'x') + "\r\n", 1},
        {"a longer line is split", std::string(23, 'x') + "1234567\r\n", 2},
        {"the used piece of a split line", std::string(23, 'x') + "*USED* \r\n", 1},
        {"empty list", "", 0},
        {"70,000 IDs", seventythousand, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit("10$code.dat", c.list);
        std::string screen;
        // The result only says that the list was read. It is 1 for the empty list as well; the
        // number itself appears on the screen alone.
        EXPECT_EQ(count(1, screen), 1);
        EXPECT_EQ(screen, counted(c.unused, "$10"));
        // Counting must leave the list as it was, byte for byte.
        EXPECT_EQ(slurp("10$code.dat"), c.list);
        EXPECT_TRUE(fake.keys.empty());
    }
}

// The lists hold one, two and three lines, so a tier that read another tier's list would show the
// wrong number.
TEST_F(Stock, EachTierCountsItsOwnList) {
    struct Case {
        int tier;
        const char* list;
        const char* text;
    };
    const Case cases[] = {{1, "10$code.dat", "$10"}, {2, "25$code.dat", "$25"}, {3, "XX$code.dat", "$15"}};
    spit("10$code.dat", "1\r\n");
    spit("25$code.dat", "1\r\n2\r\n");
    spit("XX$code.dat", "1\r\n2\r\n3\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        std::string screen;
        EXPECT_EQ(count(c.tier, screen), 1);
        // The tier number doubles as the expected count, since list n has n lines.
        EXPECT_EQ(screen, counted(c.tier, c.text));
        EXPECT_STREQ(door.tiertext.c_str(), c.text);
    }
}

// A count that cannot open its list returns -1, whereas a failed import returns 0. The tier's text
// is already set by then, and the attempt to open must not create the list.
TEST_F(Stock, CountWithoutAListIsReported) {
    std::string screen;
    EXPECT_EQ(count(2, screen), -1);
    EXPECT_EQ(screen, failed("ntopen 25$code.dat"));
    EXPECT_EQ(slurp("data/MSGS/0001.msg"), shortmessage("ntopen 25$code.dat"));
    EXPECT_STREQ(door.tiertext.c_str(), "$25");
    EXPECT_FALSE(fs::exists("25$code.dat"));
}

// Three lines are shown but two counted: the used mark is listed without being counted. The last
// line, 2222222, has no line end and is neither shown nor counted.
TEST_F(Stock, CountDebugShowsEveryLineRead) {
    door.debug = true;
    spit("10$code.dat", "1111111\r\n*USED* \r\n\r\n2222222");
    std::string screen;
    EXPECT_EQ(count(1, screen), 1);
    EXPECT_EQ(screen, "\r\naccount = 1111111.\r\naccount = *USED* .\r\naccount = ." + counted(2, "$10"));
}

// An ID is a line of six or seven digits once the blanks around it are cut. Other lines count as
// skipped, except blank ones, which are not counted at all. A last line without its line end is
// skipped even if it holds an ID, as it may be incomplete.
TEST_F(Stock, ImportAppendsTheLinesOfIds) {
    std::string hundred;
    // IDs 2000000 to 2000099, the last one left open. The import takes 99 and skips 1, so the list
    // must equal ninetynine.
    for (int i = 0; i < 100; i++) hundred += std::to_string(2000000 + i) + (i < 99 ? "\r\n" : "");
    std::string ninetynine;
    for (int i = 0; i < 99; i++) ninetynine += std::to_string(2000000 + i) + "\r\n";
    struct Case {
        const char* name;
        std::string ids;
        std::optional<std::string> before;  // the code list; none: missing
        std::string after;
        long added, skipped;
    };
    // Unlike the count, the import judges a long line as a whole: 30 digits are one line skipped,
    // and 30 blanks after an ID do no harm. Ctrl-Z characters at the end of the code list are cut
    // before anything is added, and an open last line is closed first: "1111111" and a Ctrl-Z
    // become "1111111\r\n", then the new ID follows.
    const Case cases[] = {
        {"missing list created", "1111111\r\n2222222\r\n", std::nullopt, "1111111\r\n2222222\r\n", 2, 0},
        {"appended at the end", "3333333\r\n", "1111111\r\n*USED* \r\n", "1111111\r\n*USED* \r\n3333333\r\n", 1, 0},
        {"LF lines written with CR LF", "1111111\n222222\n", "", "1111111\r\n222222\r\n", 2, 0},
        {"header, blank and short lines skipped", "SIDS\r\n\r\n1111111\r\n\n12345\r\n123456\r\n",
         std::nullopt, "1111111\r\n123456\r\n", 2, 2},
        {"the list's header", "ZOLP ID LIST\r\n1000201\r\n", "", "1000201\r\n", 1, 1},
        {"blanks around an ID cut", "1000201 \r\n  1111111\t\r\n222222\r\r\n", "", "1000201\r\n1111111\r\n222222\r\n",
         3, 0},
        {"blanks after an ID past one read", "1111111" + std::string(30, ' ') + "\r\n", "", "1111111\r\n", 1, 0},
        {"lines of blanks are not counted", "   \r\n\t\r\n1111111\r\n", "", "1111111\r\n", 1, 0},
        {"no IDs: 8 digits, letters, a blank inside, a used mark",
         "12345678\r\n12345AB\r\n123 4567\r\n*USED* \r\n1111111\r\n", "", "1111111\r\n", 1, 4},
        {"100 IDs, the last without its line end", hundred, std::nullopt, ninetynine, 99, 1},
        {"a long line is one line skipped", "123456789012345678901234567890\r\n2222222\r\n", "", "2222222\r\n", 1, 1},
        {"a line holding a NUL", std::string("1111111\0xx\r\n2222222\r\n", 21), "", "2222222\r\n", 1, 1},
        {"a long last line without its line end", "12345678901234567890123AB", "", "", 0, 1},
        {"a Ctrl-Z ends the import file", "1111111\r\n\x1A" "2222222\r\n", "", "1111111\r\n", 1, 0},
        {"a Ctrl-Z cuts the line it is on", "1111111\x1A\r\n", "", "", 0, 1},
        {"nothing to take", "\r\nSIDS\r\n", std::nullopt, "", 0, 1},
        // The list as another program left it.
        {"a list without its last line end gets one before the first ID", "3333333\r\n", "1111111",
         "1111111\r\n3333333\r\n", 1, 0},
        {"a list ending in a Ctrl-Z", "2222222\r\n", "1111111\r\n\x1A", "1111111\r\n2222222\r\n", 1, 0},
        {"a list ending in several", "2222222\r\n", "1111111\r\n\x1A\x1A\x1A", "1111111\r\n2222222\r\n", 1, 0},
        {"more of them than one read", "2222222\r\n", "1111111\r\n" + std::string(600, '\x1A'),
         "1111111\r\n2222222\r\n", 1, 0},
        {"a Ctrl-Z after an open last line", "2222222\r\n", "1111111\x1A", "1111111\r\n2222222\r\n", 1, 0},
        {"a list of Ctrl-Z alone", "2222222\r\n", "\x1A\x1A", "2222222\r\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("10$code.dat");
        // No value leaves the list missing, while an empty string makes an empty file; the import
        // must cope with both.
        if (c.before) spit("10$code.dat", *c.before);
        spit("ids/sid12345.zol", c.ids);
        EXPECT_EQ(import("ids\\sid12345.zol"), 1);
        // The path was typed in lower case but is shown in capitals, as the editor turns it.
        EXPECT_EQ(takeout(), kImportPrompt + "IDS\\SID12345.ZOL\r\r\n" + imported(c.added, c.skipped));
        EXPECT_EQ(slurp("10$code.dat"), c.after);
        EXPECT_EQ(slurp("ids/sid12345.zol"), c.ids);
        EXPECT_FALSE(fs::exists("data/MSGS/0001.msg"));
        EXPECT_TRUE(fake.keys.empty());
    }
}

// An ID the list holds, used or unused, goes in no second time: it would be redeemable
// twice for one payment.
TEST_F(Stock, AnIdTheListHoldsIsSkipped) {
    struct Case {
        const char* name;
        std::string ids;
        std::string before;  // the code list
        std::string used;    // 10$used.dat; empty: none
        std::string after;
        long added, skipped, already;
    };
    const Case cases[] = {
        {"unused in the list", "1111111\r\n2222222\r\n", "2222222\r\n", "", "2222222\r\n1111111\r\n", 1, 0, 1},
        {"used: the mark in the list, the ID in the used list", "1111111\r\n", "*USED* \r\n", "1111111\r\n",
         "*USED* \r\n", 0, 0, 1},
        {"a 6-digit ID used", "222222\r\n", "*USED*\n", "222222\r\n", "*USED*\n", 0, 0, 1},
        {"twice in the import file", "1111111\r\n 1111111\r\n1111111\r\n", "", "", "1111111\r\n", 1, 0, 2},
        {"a leading zero makes another ID", "0123456\r\n123456\r\n", "123456\r\n", "", "123456\r\n0123456\r\n",
         1, 0, 1},
        {"the list's open last line", "1111111\r\n", "1111111", "", "1111111\r\n", 0, 0, 1},
        {"the open last line of another ID", "1111111\r\n", "2222222", "", "2222222\r\n1111111\r\n", 1, 0, 0},
        // Lines no caller can type are no IDs of the list: the clean ID goes in.
        {"a blank after it in the list", "1111111\r\n", "1111111 \r\n", "", "1111111 \r\n1111111\r\n", 1, 0, 0},
        {"an open line with a CR", "1111111\r\n", "1111111\r", "", "1111111\r\r\n1111111\r\n", 1, 0, 0},
        {"the piece after 23 bytes of a long line", "1234567\r\n", std::string(23, 'x') + "1234567\r\n", "",
         std::string(23, 'x') + "1234567\r\n", 0, 0, 1},
        {"a used list without its last line end", "1111111\r\n", "", "1111111", "1111111\r\n", 1, 0, 0},
        // ID entry compares a piece up to its first NUL, a first piece of a long line too.
        {"a long line's first piece up to its NUL", "1234567\r\n", std::string("1234567\0", 8) + std::string(30, 'x') + "\r\n",
         "", std::string("1234567\0", 8) + std::string(30, 'x') + "\r\n", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit("10$code.dat", c.before);
        fs::remove("10$used.dat");
        if (!c.used.empty()) spit("10$used.dat", c.used);
        spit("ids/sid12345.zol", c.ids);
        EXPECT_EQ(import("ids\\sid12345.zol"), 1);
        EXPECT_EQ(takeout(), kImportPrompt + "IDS\\SID12345.ZOL\r\r\n" + imported(c.added, c.skipped, c.already));
        EXPECT_EQ(slurp("10$code.dat"), c.after);
        EXPECT_EQ(slurp("10$used.dat"), c.used);
    }
}

// An import stopped part-way (a full disk here; a kill leaves the same list) and run
// again adds each ID once.
TEST_F(Stock, AnImportRunAgainAddsEachIdOnce) {
    spit("ids/sid12345.zol", "1111111\r\n2222222\r\n3333333\r\n");
    failwritesto("10$code.dat", 1);
    EXPECT_EQ(import("ids/sid12345.zol"), 0);
    EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n");
    fakeinstall();
    freshcall(0, 24);
    takeout();
    EXPECT_EQ(import("ids/sid12345.zol"), 1);
    EXPECT_EQ(takeout(), kImportPrompt + "IDS/SID12345.ZOL\r\r\n" + imported(2, 0, 1));
    EXPECT_EQ(import("ids/sid12345.zol"), 1);
    EXPECT_EQ(takeout(), kImportPrompt + "IDS/SID12345.ZOL\r\r\n" + imported(0, 0, 3));
    EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n2222222\r\n3333333\r\n");
}

// A Ctrl-Z before the end of the list hides every line after it from ID entry: nothing
// goes in, and the sysop is told the line it is on.
TEST_F(Stock, AListWithACtrlZBeforeItsEndTakesNothing) {
    struct Case {
        const char* name;
        std::string before;
        long line;
    };
    const Case cases[] = {
        {"on a line of its own", "1111111\r\n\x1A\r\n2222222\r\n", 2},
        {"inside an ID", "1111111\r\n22\x1A" "22222\r\n", 2},
        {"at the start", "\x1A" "1111111\r\n", 1},
        {"after a long line", std::string(30, 'x') + "\r\n\x1A\x1A" "1\r\n", 2},
        {"before an open last line", "1111111\r\n\x1A" "2", 2},
    };
    spit("ids/sid12345.zol", "3333333\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit("10$code.dat", c.before);
        EXPECT_EQ(import("ids/sid12345.zol"), 0);
        EXPECT_EQ(takeout(), kImportPrompt + "IDS/SID12345.ZOL\r\r\n10$code.dat has a Ctrl-Z at line " +
                                 std::to_string(c.line) +
                                 ": no caller can redeem an ID after it. Nothing was imported; take the Ctrl-Z out "
                                 "of the list, then import again.\r\r\n" + erased());
        EXPECT_EQ(slurp("10$code.dat"), c.before);
        EXPECT_TRUE(fake.keys.empty());
    }
}

// The editor turns the path to upper case: it must still find the file whatever the
// case of its directories and name on disk.
TEST_F(Stock, ImportPathInAnyCase) {
    fs::create_directories("Home/sysop");
    spit("Home/sysop/Sid12345.zol", "1111111\r\n");
    struct Case {
        const char* name;
        std::string typed;
    };
    // The editor turns dir into capitals as well, so in the absolute cases the scratch directory's
    // own path has to be found in any case too.
    const Case cases[] = {
        {"absolute, lower case", dir + "home/sysop/sid12345.zol"},
        {"absolute, upper case", dir + "HOME/SYSOP/SID12345.ZOL"},
        {"relative, backslashes", "home\\Sysop\\sid12345.ZOL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("10$code.dat");
        EXPECT_EQ(import(c.typed), 1);
        takeout();
        EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n");
    }
}

// An empty path ends the import with 0, the same result as a failure, but without a report, a
// message or a pause. That is why no key is queued after Enter.
TEST_F(Stock, EnterAloneOpensNothing) {
    EXPECT_EQ(import("", ""), 0);
    EXPECT_EQ(takeout(), kImportPrompt + "\r\r\n");
    EXPECT_FALSE(fs::exists("10$code.dat"));
    EXPECT_FALSE(fs::exists("data/MSGS/0001.msg"));
}

// None of the lists exists beforehand, so each import also creates its own. importids is called
// directly because the helper is fixed to tier 1.
TEST_F(Stock, EachTierImportsIntoItsOwnList) {
    struct Case {
        int tier;
        const char* list;
        const char* text;
    };
    const Case cases[] = {{1, "10$code.dat", "$10"}, {2, "25$code.dat", "$25"}, {3, "XX$code.dat", "$15"}};
    spit("ids/sid12345.zol", "1234567\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        keys("ids/sid12345.zol\rx");
        EXPECT_EQ(importids(c.tier), 1);
        std::string t = c.text;
        EXPECT_EQ(takeout(), "\f\r\nImport " + t + " Subscription IDs\r\n\r\nEnter path\\filename of SID?????.ZOL file containing " +
                                 t + " codes:\r\nIDS/SID12345.ZOL\r\r\n" + imported(1, 0));
        EXPECT_EQ(slurp(c.list), "1234567\r\n");
        EXPECT_STREQ(door.tiertext.c_str(), c.text);
    }
}

ssize_t (*plainread)(int, void*, size_t) = nullptr;
ssize_t failingusedread(int fd, void* buf, size_t n) {
    if (fdnamed(fd, "10$used.dat")) return errno = EIO, -1;
    return plainread(fd, buf, n);
}

TEST_F(Stock, ImportThatCannotGoOnIsReported) {
    struct Case {
        const char* name;
        bool importfile;   // ids/sid12345.zol exists
        bool listdir;      // 10$code.dat is a directory
        int passwrites;    // writes to 10$code.dat that go through; -1: all
        bool cutfails;     // the list cannot be cut
        bool usedfails;    // 10$used.dat cannot be read
        const char* report;
        std::string before;  // the code list beforehand
        std::string after;   // and afterwards
    };
    const Case cases[] = {
        {"no import file", false, false, -1, false, false, "ntopen IDS/SID12345.ZOL", "", ""},
        {"list cannot be opened", true, true, -1, false, false, "ntopen 10$code.dat", "", ""},
        {"list takes no write", true, false, 0, false, false, "write 10$code.dat", "", ""},
        {"list fills up after one ID", true, false, 1, false, false, "write 10$code.dat", "", "1111111\r\n"},
        // Nothing goes in after a Ctrl-Z that is still there: the IDs would be lost.
        {"list's Ctrl-Z cannot be cut", true, false, -1, true, false, "truncate 10$code.dat", "1111111\r\n\x1A",
         "1111111\r\n\x1A"},
        // Without the used IDs nobody can tell a new ID from one sold already.
        {"used list cannot be read", true, false, -1, false, true, "read 10$used.dat", "1111111\r\n",
         "1111111\r\n"},
        {"open last line and no write", true, false, 0, false, false, "write 10$code.dat", "1111111", "1111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        freshcall(0, 24);
        cd.datadir.set("data\\");
        cd.callername.set("Jane Sysop");
        fs::remove_all("10$code.dat");
        fs::remove("ids/sid12345.zol");
        fs::remove("data/MSGS/0001.msg");
        fs::remove("10$used.dat");
        if (c.usedfails) {
            spit("10$used.dat", "2222222\r\n");
            plainread = sys.read;
            sys.read = failingusedread;
        }
        const std::string ids = "1111111\r\n2222222\r\n3333333\r\n";
        if (c.importfile) spit("ids/sid12345.zol", ids);
        if (c.listdir) {
            fs::create_directory("10$code.dat");
        } else if (!c.before.empty()) {
            spit("10$code.dat", c.before);
        }
        if (c.passwrites >= 0) failwritesto("10$code.dat", c.passwrites);
        if (c.cutfails) sys.ftruncate = [](int, off_t) { return errno = EIO, -1; };
        EXPECT_EQ(import("ids/sid12345.zol", "x"), 0);
        EXPECT_EQ(takeout(), kImportPrompt + "IDS/SID12345.ZOL\r\r\n" + failed(c.report));
        EXPECT_EQ(slurp("data/MSGS/0001.msg"), shortmessage(c.report));
        if (c.passwrites >= 0) {
            EXPECT_EQ(failwrites.refused, 1);  // stops at the first refusal
        }
        if (!c.listdir) {
            EXPECT_EQ(slurp("10$code.dat"), c.after);
        }
        EXPECT_EQ(fs::exists("10$code.dat"), c.importfile);  // no list made before the import opens
        if (c.importfile) {
            EXPECT_EQ(slurp("ids/sid12345.zol"), ids);
        }
        EXPECT_TRUE(fake.keys.empty());
    }
}

// Every key wait of the tools, their reports and debug pages included, comes with the
// code list and the import file closed: ID entry on another node must get the list.
bool heldatkey = false;
// The read function that watchedread passes its calls on to. It is kept outside the test because
// sys.read takes a plain function, which cannot capture anything.
ssize_t (*keyread)(int, void*, size_t) = nullptr;
// Looks at both files before each read from standard input, then lets the read go ahead. Reads
// from other descriptors are not checked, since the tools must have the files open while they read
// them.
ssize_t watchedread(int fd, void* buf, size_t n) {
    if (fd == STDIN_FILENO && (rangeheld("10$code.dat", 0, 0) || rangeheld("ids/sid12345.zol", 0, 0))) {
        heldatkey = true;
    }
    return keyread(fd, buf, n);
}

// The number of keys is the number of pauses expected. Thirty debug lines fill more than one page,
// so the count needs one key for the page and one for its end. The import with debug on needs one
// for each of its three lines and one for the final counts.
TEST_F(Stock, NoFileIsHeldWhileAKeyIsAwaited) {
    std::string thirty;
    for (int i = 0; i < 30; i++) thirty += std::to_string(1000000 + i) + "\r\n";
    struct Case {
        const char* name;
        bool count;        // the count, or the import
        bool debug;
        std::string list;  // the code list beforehand; "/" a directory
        bool nowrite;      // the list takes no write
        std::string keys;  // after the path, for the import
        int result;
    };
    const Case cases[] = {
        {"count, its debug listing paged", true, true, thirty, false, "xx", 1},
        {"import, its debug lines", false, true, "", false, "xxxx", 1},
        {"import, the counts shown", false, false, "", false, "x", 1},
        {"import, the list cannot be opened", false, false, "/", false, "x", 0},
        {"import, the list takes no write", false, false, "1111111\r\n", true, "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also puts back sys.read. If watchedread were still there from the case before, keyread
        // would point to it and it would call itself without end.
        fakeinstall();
        freshcall(0, 24);
        cd.datadir.set("data\\");
        cd.callername.set("Jane Sysop");
        door.debug = c.debug;
        fs::remove_all("10$code.dat");
        if (c.list == "/") {
            fs::create_directory("10$code.dat");
        } else {
            spit("10$code.dat", c.list);
        }
        spit("ids/sid12345.zol", "SIDS\r\n1111111\r\n2222222\r\n");
        if (c.nowrite) failwritesto("10$code.dat", 0);
        keyread = sys.read;
        sys.read = watchedread;
        heldatkey = false;
        // Each pause's key arrives a second after the one before, so that every pause
        // reads its own key at its wait rather than from keys typed ahead.
        if (!c.count) keys("ids/sid12345.zol\r");
        // The first key comes at 1000 ms, the second at 2000, and so on. The path above has no
        // delay.
        for (size_t i = 0; i < c.keys.size(); i++) keys(c.keys.substr(i, 1), 1000 * static_cast<int64_t>(i + 1));
        int result = c.count ? countunused(1) : importids(1);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(fake.keys.empty());  // every pause was met
        EXPECT_FALSE(heldatkey);
        takeout();
    }
}

// Lines are shown before they are judged, so the header appears although it is skipped. The line
// end is shown as part of the line, unlike in the count's listing. 2222222, left open, gets no
// debug line or pause but is counted: with SIDS that makes 2 skipped. Two debug pauses and the
// final one use the three keys.
TEST_F(Stock, ImportDebugShowsEachLineWithAPause) {
    door.debug = true;
    spit("ids/sid12345.zol", "SIDS\r\n1111111\r\n2222222");
    EXPECT_EQ(import("ids/sid12345.zol", "xxx"), 1);
    EXPECT_EQ(takeout(), kImportPrompt + "IDS/SID12345.ZOL\r\r\n" + "\r\naccount = SIDS\r\n." + erased() +
                             "\r\naccount = 1111111\r\n." + erased() + imported(1, 2));
    EXPECT_TRUE(fake.keys.empty());
    EXPECT_EQ(slurp("10$code.dat"), "1111111\r\n");
}

}  // namespace
