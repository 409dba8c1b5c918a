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
#include "platform/files.h"
#include "platform/syscalls.h"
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

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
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

// Numbered lines of 40 bytes, LF included, starting at number first.
std::string lines40(int first, int count) {
    std::string text;
    char line[48];
    for (int i = first; i < first + count; i++) {
        std::snprintf(line, sizeof line, "Line %05d of a long display file......\n", i);
        text += line;
    }
    return text;
}

// What a display leaves behind: the bytes, how they were written, the keys it took,
// and the output state the next message starts from.
struct Shown {
    std::string out;
    int writes;
    size_t keysleft;
    int64_t nowms;
    uint8_t curattr, lineattr;
    int8_t linecount;
    std::string line;
    bool cleared, aborted;
};

template <typename F>
Shown shown(uint8_t flags, uint8_t rows, const std::string& keyseq, F show) {
    fakeinstall();
    freshcall(flags, rows);
    if (!keyseq.empty()) keys(keyseq);
    EXPECT_EQ(runs(show), -1);
    sendstr("after\n");
    std::string out = takeout();
    return {out, fake.writes, fake.keys.size(), fake.nowms, cd.curattr, cd.lineattr,
            cd.linecount, std::string(cd.linebuf, cd.linelen), bool(cd.screencleared),
            bool(cd.aborted)};
}

// A file of a chunk or more is read a chunk at a time. Whatever falls on the boundary
// between two chunks, the caller sees what the whole file in one buffer gives: the
// same bytes, written in the same pieces, the same pauses, and the same state after.
TEST_F(Display, ChunkedFileShowsAsTheWholeFileDoes) {
    const size_t B = kPrintChunk;
    const std::string pause = "\x1b[31m\x1b[1m[Hit a key] ";
    // 295 bytes and 1631 lines put an LF on the chunk's last byte, and with the line end
    // printfile sends first that LF fills the 71st screen of 23 lines.
    const std::string tochunkend = std::string(295, 'a') + "\n" + lines40(1, 1631);
    ASSERT_EQ(tochunkend.size(), B);
    struct Case {
        const char* name;
        std::string text;
        uint8_t flags, rows;
        std::string keys;
        std::string seen;  // bytes the whole-file output holds, to show the case is real
    };
    const std::string spaces(300, ' ');
    const std::vector<Case> cases = {
        {"^A and its code byte in two chunks",
         lines40(1, 1638) + ctla("abcdefghijklmno^AHp^AYyellow\n") + lines40(2000, 100), 3, 24,
         spaces, "mno\x1b[1mp\x1b[33myellow"},
        {"CR and LF in two chunks", std::string(B - 1, 'c') + "\r\n" + lines40(1, 100), 3, 0, "",
         "c\r\r\n"},
        {"LF on the chunk's last byte fills the page", tochunkend + lines40(5000, 30), 3, 24,
         spaces, "Line 01631 of a long display file......\r\n" + pause},
        // the line copy then holds bytes of both chunks, and Ctrl-U draws it again
        {"^AP in two chunks, with a hot key at its pause",
         std::string(B - 600, 'p') + "\n" + std::string(598, 'q') + ctla("^AP") + "rest\n", 3, 0,
         "\x15 ", "No other active nodes."},
        {"Ctrl-C at a pause in the second chunk", lines40(1, 4000), 3, 24,
         std::string(80, ' ') + "\x03",
         "Line 01862 of a long display file......\r\n" + pause + "after\r\n"},
        {"a NUL in the second chunk", lines40(1, 1700) + "end"s + '\0' + "hidden\n", 3, 24, spaces,
         "endafter"},
        {"^A whose code byte, the next chunk's first, is a NUL",
         std::string(B - 1, 'n') + "\x01"s + '\0' + "hidden", 3, 0, "", "nnnafter"},
        {"^A as the last byte of the file", std::string(B - 1, 'z') + "\x01", 3, 0, "", "zzzafter"},
        // no ANSI: ^A with a cursor move gives spaces, ^AL a form feed
        {"^A codes in two chunks, without ANSI",
         std::string(B - 1, 'm') + "\x01\x85" "x" + std::string(B - 2, 'm') + ctla("^ALy"), 0, 0,
         "", "m      x"},
        // the second chunk starts with the carried ^A, so its last byte lies at 2B - 2
        {"^A carried over twice", std::string(B - 1, 'k') + ctla("^AR") +
                                      std::string(B - 3, 'k') + ctla("^AG") + "k\n",
         3, 0, "", "k\x1b[32mk\r\n"},
        {"a file of exactly one chunk", lines40(1, int(B / 40)) + std::string(B % 40, 'e'), 3, 24,
         spaces, "eeeeafter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.text.size(), B);
        writefile("SHOW.ZOL", c.text);
        Shown whole = shown(c.flags, c.rows, c.keys, [&] {
            sendchar('\n');
            sendstr(c.text.c_str());
            cd.aborted = 0;
        });
        Shown chunked = shown(c.flags, c.rows, c.keys, [] {
            char name[] = "show.zol";
            printfile(name);
        });
        EXPECT_NE(whole.out.find(c.seen), std::string::npos);
        EXPECT_EQ(chunked.out.size(), whole.out.size());
        EXPECT_TRUE(chunked.out == whole.out);  // not printed: megabytes
        EXPECT_EQ(count(chunked.out, "[Hit a key] "), count(whole.out, "[Hit a key] "));
        EXPECT_EQ(chunked.writes, whole.writes);
        EXPECT_EQ(chunked.keysleft, whole.keysleft);
        EXPECT_EQ(chunked.nowms, whole.nowms);
        EXPECT_EQ(chunked.curattr, whole.curattr);
        EXPECT_EQ(chunked.lineattr, whole.lineattr);
        EXPECT_EQ(chunked.linecount, whole.linecount);
        EXPECT_EQ(chunked.line, whole.line);
        EXPECT_EQ(chunked.cleared, whole.cleared);
        EXPECT_FALSE(chunked.aborted);
    }
}

// At every wait of a display, what the test does then, and whether the file was held.
struct AtWaits {
    int (*poll)(struct pollfd*, nfds_t, int) = nullptr;  // the fake's
    void (*change)() = nullptr;  // at the first wait
    int waits = 0, held = 0;
};
AtWaits atwaits;

int pollatwait(struct pollfd* fds, nfds_t n, int timeout) {
    if (n > 0 && fds[0].fd == STDIN_FILENO) {
        if (rangeheld("SHOW.ZOL", 0, 0)) atwaits.held++;
        if (atwaits.waits++ == 0 && atwaits.change) atwaits.change();
    }
    return atwaits.poll(fds, n, timeout);
}

// A file of a chunk or more is not held through its pauses, where a caller may read for
// minutes: it is let go after each chunk is read, and opened again at the offset after
// it. So it goes on as it is by then: grown, cut short or gone.
TEST_F(Display, LongFileIsLetGoAtEveryPause) {
    const std::string text = lines40(1, 3000);  // two chunks; the second starts in line 1639
    struct Case {
        const char* name;
        void (*change)();
        std::string last;  // the end of the file's part of the output
    };
    const Case cases[] = {
        {"unchanged", nullptr, "Line 03000 of a long display file......\r\n"},
        {"grown", [] { std::ofstream("SHOW.ZOL", std::ios::app) << "Added meanwhile\n"; }, "Added meanwhile\r\n"},
        {"cut to half a chunk", [] { std::filesystem::resize_file("SHOW.ZOL", 1000); }, "Line 01639 of a"},
        {"removed", [] { std::filesystem::remove("SHOW.ZOL"); }, "Line 01639 of a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writefile("SHOW.ZOL", text);
        fakeinstall();
        atwaits = AtWaits{sys.poll, c.change};
        sys.poll = pollatwait;
        for (int i = 0; i < 200; i++) keys(" ", 10);  // one at each wait, each a little later
        long before = heldatwaits();
        char name[] = "show.zol";
        printfile(name);
        std::string out = takeout();
        EXPECT_EQ(atwaits.held, 0) << "of " << atwaits.waits << " waits";
        EXPECT_GT(atwaits.waits, 50);
        EXPECT_EQ(heldatwaits() - before, 0);
        // What follows the file's last line is at most the pause it filled.
        size_t end = out.rfind(c.last);
        ASSERT_NE(end, std::string::npos);
        std::string after = out.substr(end + c.last.size());
        EXPECT_TRUE(after.empty() || after.find("Line") == std::string::npos) << after.substr(0, 80);
        EXPECT_EQ(out.find("File not Found"), std::string::npos);
    }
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
