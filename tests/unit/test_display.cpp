// Display files and the small file and text routines, with real files in a scratch
// directory.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "testfiles.h"
#include "term/display.h"
#include "term/output.h"

using namespace std::string_literals;

namespace {

class Display : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        dir = scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        fakeremove();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::path d(dir);
        std::filesystem::remove_all(d);
        std::error_code ec;
        std::filesystem::remove(d.parent_path().parent_path(), ec);  // the run's, once empty
    }
    std::string dir;
};

void writefile(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary);
    f << bytes;
}

std::string crlf(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

TEST_F(Display, Printfile) {
    struct Case {
        const char* name;
        const char* disk;  // the file's name on disk; nullptr: no file
        std::string bytes;
        bool cleared;      // right after a clear screen
        std::string out;
        uint8_t attr;      // in force after the file
    };
    const std::vector<Case> cases = {
        {"missing.txt", nullptr, "", false, "\r\nFile not Found: MISSING.TXT\r\r\n", 0x07},
        {"gone", nullptr, "", true, "File not Found: GONE\r\r\n", 0x07},
        {"intro.zol", "Intro.Zol", "Hello\r\nWorld\n", false, "\r\nHello\r\r\nWorld\r\n", 0x07},
        {"hi.txt", "HI.TXT", ctla("^AH^AYHi"), false, "\r\n\x1b[1m\x1b[33mHi", 0x0E},
        {"nul.txt", "nul.txt", "abc\0def\n"s, false, "\r\nabc", 0x07},
        {"top.txt", "top.txt", "Top", true, "Top", 0x07},
        {"empty.txt", "empty.txt", "", false, "\r\n", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshcall();
        if (c.disk) writefile(c.disk, c.bytes);
        if (c.cleared) {
            clearscreen();
            takeout();
        }
        std::string name = c.name;
        printfile(name.data());
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(cd.curattr, c.attr);
    }
}

TEST_F(Display, PrintfileUpperCasesTheCallersName) {
    char name[] = "Missing.Zol";
    printfile(name);
    EXPECT_STREQ(name, "MISSING.ZOL");
    EXPECT_EQ(takeout(), "\r\nFile not Found: MISSING.ZOL\r\r\n");
}

TEST_F(Display, DirectoryIsNotADisplayFile) {
    std::filesystem::create_directory("MENUS");
    char name[] = "menus";
    printfile(name);
    EXPECT_EQ(takeout(), "\r\nFile not Found: MENUS\r\r\n");
}

TEST_F(Display, CtrlCAtAPauseStopsTheFile) {
    std::string text;
    for (int i = 1; i <= 40; i++) text += "Line " + std::to_string(i) + "\n";
    writefile("LONG.TXT", text);
    keys("\x03");
    char name[] = "long.txt";
    printfile(name);
    sendstr("Next\r\n");

    std::string page;  // the leading line end counts as the first line of the screen
    for (int i = 1; i <= 22; i++) page += "Line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(takeout(), "\r\n" + page + "\x1b[31m\x1b[1m[Hit a key] Next\r\r\n");
    EXPECT_FALSE(cd.aborted);
}

TEST_F(Display, LargeFileIsShownWhole) {
    freshcall(3, 0);  // no pauses
    std::string text;
    for (int i = 0; text.size() < 200000; i++) {
        char line[80];
        std::snprintf(line, sizeof line, "Line %05d of a display file of more than 64 KB\n", i);
        text += line;
    }
    writefile("BIG.ZOL", text);
    char name[] = "big.zol";
    printfile(name);
    std::string out = takeout();
    std::string want = "\r\n" + crlf(text);
    EXPECT_EQ(out.size(), want.size());
    EXPECT_TRUE(out == want);
}

TEST_F(Display, FileHeldByAnotherProcessIsNotFound) {
    writefile("held.txt", "secret");
    int fd = open("held.txt", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(holdfile(fd, Hold::Writer));  // the description of another process's open
    char name[] = "held.txt";
    printfile(name);
    close(fd);
    EXPECT_EQ(takeout(), "\r\n\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\aFile not Found: HELD.TXT\r\r\n");
}

TEST_F(Display, FileSearch) {
    writefile("KIVADO.CFG", "12345");
    writefile("10$code.dat", "0123456789\r\n");
    writefile("empty.txt", "");
    writefile(".hidden", "xx");
    std::filesystem::create_directory("Menus");
    writefile("Menus/main.mnu", "abc");
    struct Case {
        const char* path;
        bool exists;
        int32_t size;
    };
    const std::vector<Case> cases = {
        {"KIVADO.CFG", true, 5},
        {"kivado.cfg", true, 5},
        {"Kivado.Cfg", true, 5},
        {"*.cfg", true, 5},
        {"K?VADO.CFG", true, 5},
        {"K?ADO.CFG", false, -1},
        {"KIVADO.CF", false, -1},
        {"10$CODE.DAT", true, 12},
        {"??$code.*", true, 12},
        {"empty.txt", true, 0},
        {"Menus", false, -1},  // a directory is not a file
        {"MENUS", false, -1},
        {"Men*", false, -1},
        {"MENUS\\MAIN.MNU", true, 3},
        {"menus/*.MNU", true, 3},
        {".hidden", false, -1},
        {".h*", false, -1},
        {"missing.dat", false, -1},
        {"*.xyz", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileexists(c.path), c.exists);
        EXPECT_EQ(filesize(c.path), c.size);
    }
}

TEST_F(Display, Trimright) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"abc  ", "abc"},
        {"abc\r\n", "abc"},
        {"abc \tdef ghi  ", "abc"},  // cut at the tab, then trimmed
        {"\tabc", ""},
        {"    ", ""},
        {"", ""},
        {" a b \x01\x1f", " a b"},
        {"ab\xe9", "ab\xe9"},  // bytes from 0x80 are not blanks
        {"x\x7f", "x\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s", c.in.c_str());
        trimright(buf);
        EXPECT_EQ(std::string(buf), c.out);
    }
}

TEST_F(Display, Hextoul) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    const std::vector<Case> cases = {
        {"1A", 26},
        {"ff", 255},
        {"10 20", 16},  // stops at the space
        {"", 0},
        {"G", 16},      // no check: G counts as 7 + 9
        {"0", 0},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"123456789", 0x23456789u},  // the top digit wraps away
        {"DeadBeef", 0xDEADBEEFu},
        {"7\n", 0x7Au},  // a line end counts too: 0x0A
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hextoul(c.text), c.value);
    }
}

TEST_F(Display, Commafmt) {
    struct Case {
        uint32_t value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {99999, "99,999"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char out[14];
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(commafmt(c.value, out), out);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace
