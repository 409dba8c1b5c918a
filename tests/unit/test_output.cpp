// Output to the caller: attribute sequences, ^A codes, line copy, paging and the pause,
// the abort flag, and what a dead line does to the call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/linestatus.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

class Output : public ::testing::Test {
protected:
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

std::string times(int n, const std::string& s) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}

const std::string kPrompt = "[Hit a key] ";
const std::string kErase = times(12, "\b \b");

TEST_F(Output, SetattrSendsOnlyWhatChanges) {
    struct Case {
        uint8_t flags, from;
        bool aborted;
        uint8_t to;
        std::string bytes;
        uint8_t after;
    };
    const std::vector<Case> cases = {
        {3, 0x07, false, 0x0F, "\x1b[1m", 0x0F},
        {3, 0x0F, false, 0x02, "\x1b[0m\x1b[32m", 0x02},  // high dropped: reset first
        {3, 0x07, false, 0x07, "", 0x07},
        {3, 0x0C, false, 0x07, "\x1b[0m", 0x07},
        {3, 0x00, false, 0x07, "\x1b[0m", 0x07},  // normal is always reached by a reset
        {3, 0x07, false, 0x87, "\x1b[5m", 0x87},
        {3, 0x8F, false, 0x0F, "\x1b[0m\x1b[1m", 0x0F},  // blink dropped: reset, high again
        {3, 0x07, false, 0x47, "\x1b[41m", 0x47},
        {3, 0x47, false, 0x17, "\x1b[44m", 0x17},
        {3, 0x07, false, 0x9E, "\x1b[5m\x1b[1m\x1b[33m\x1b[44m", 0x9E},
        {3, 0x1E, false, 0x70, "\x1b[0m\x1b[30m\x1b[47m", 0x70},
        // ANSI without colour: any colour shows as white, a background as black on white
        {1, 0x07, false, 0x1E, "\x1b[1m\x1b[30m\x1b[47m", 0x78},
        {1, 0x07, false, 0x04, "", 0x07},
        {1, 0x07, false, 0x40, "\x1b[30m\x1b[47m", 0x70},
        {1, 0x07, false, 0x0C, "\x1b[1m", 0x0F},
        {1, 0x07, false, 0x08, "\x1b[1m\x1b[30m", 0x08},
        // no ANSI: nothing is sent and the attribute is never recorded
        {0, 0x07, false, 0x0F, "", 0x07},
        {2, 0x07, false, 0x1E, "", 0x07},
        // while aborted the sequences are held back, but the attribute is recorded
        {3, 0x07, true, 0x0F, "", 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " from 0x" << std::hex
                                        << int(c.from) << " to 0x" << int(c.to));
        freshcall(c.flags);
        cd.curattr = c.from;
        cd.aborted = c.aborted;
        setattr(c.to);
        EXPECT_EQ(takeout(), c.bytes);
        EXPECT_EQ(cd.curattr, c.after);
    }
}

TEST_F(Output, CtrlACodes) {
    struct Case {
        uint8_t flags, from;
        std::string text;  // ^A written as "^A"
        std::string bytes;
        uint8_t after;
    };
    const std::vector<Case> cases = {
        {3, 0x07, "^AH^ARHello^AN", "\x1b[1m\x1b[31mHello\x1b[0m", 0x07},
        {3, 0x07, "^Ah^Ar^An", "\x1b[1m\x1b[31m\x1b[0m", 0x07},
        // foreground letters
        {3, 0x07, "^AK", "\x1b[30m", 0x00},
        {3, 0x07, "^AB", "\x1b[34m", 0x01},
        {3, 0x07, "^AG", "\x1b[32m", 0x02},
        {3, 0x07, "^AC", "\x1b[36m", 0x03},
        {3, 0x07, "^AR", "\x1b[31m", 0x04},
        {3, 0x07, "^AM", "\x1b[35m", 0x05},
        {3, 0x07, "^AY", "\x1b[33m", 0x06},
        {3, 0x07, "^AW", "", 0x07},
        {3, 0x9E, "^AG", "\x1b[32m", 0x9A},  // high, background and blink kept
        // background digits, in their own order
        {3, 0x07, "^A0", "", 0x07},
        {3, 0x07, "^A1", "\x1b[41m", 0x47},
        {3, 0x07, "^A2", "\x1b[42m", 0x27},
        {3, 0x07, "^A3", "\x1b[43m", 0x67},
        {3, 0x07, "^A4", "\x1b[44m", 0x17},
        {3, 0x07, "^A5", "\x1b[45m", 0x57},
        {3, 0x07, "^A6", "\x1b[46m", 0x37},
        {3, 0x07, "^A7", "\x1b[47m", 0x77},
        {3, 0x8E, "^A2", "\x1b[42m", 0xAE},  // foreground, high and blink kept
        {3, 0x07, "^AI", "\x1b[5m", 0x87},
        // - resets on high, blink or background; _ only on blink or background
        {3, 0x07, "^AH^AY^A-", "\x1b[1m\x1b[33m\x1b[0m", 0x07},
        {3, 0x07, "^AG^A-", "\x1b[32m", 0x02},
        {3, 0x07, "^A-", "", 0x07},
        {3, 0x07, "^AI^A-", "\x1b[5m\x1b[0m", 0x07},
        {3, 0x07, "^A4^A-", "\x1b[44m\x1b[0m", 0x07},
        {3, 0x07, "^AH^AY^A_", "\x1b[1m\x1b[33m", 0x0E},
        {3, 0x07, "^A4^A_", "\x1b[44m\x1b[0m", 0x07},
        {3, 0x07, "^AI^A_", "\x1b[5m\x1b[0m", 0x07},
        // cursor moves: code - 127 columns
        {3, 0x07, "a^A\x85" "b", "a\x1b[6Cb", 0x07},
        {3, 0x07, "^A\x7f", "\x1b[0C", 0x07},
        {3, 0x07, "^A\xff", "\x1b[128C", 0x07},
        {3, 0x07, "^A\x88^A\x89^A\xe2^A\xe3", "\x1b[9C\x1b[10C\x1b[99C\x1b[100C", 0x07},
        {0, 0x07, "a^A\x85" "b", "a      b", 0x07},
        // clear screen
        {3, 0x07, "^AL", "\x1b[2J\x1b[H", 0x07},
        {0, 0x07, "^AL", "\f", 0x07},
        // unknown codes vanish; a lone ^A at the end is dropped
        {3, 0x07, "a^AZb^A?c^A^Ad", "abcd", 0x07},
        {3, 0x07, "abc^A", "abc", 0x07},
        // no ANSI: the codes vanish and the attribute stays
        {0, 0x07, "^AH^ARHello^AN", "Hello", 0x07},
        {0, 0x07, "^A4^AIx^A-", "x", 0x07},
        // ANSI without colour
        {1, 0x07, "^AR^A4x", "\x1b[30m\x1b[47mx", 0x70},
        // line ends
        {3, 0x07, "a\nb", "a\r\nb", 0x07},
        {3, 0x07, "Hi\r\n", "Hi\r\r\n", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " text " << c.text);
        freshcall(c.flags);
        cd.curattr = c.from;
        sendstr(ctla(c.text).c_str());
        EXPECT_EQ(takeout(), c.bytes);
        EXPECT_EQ(cd.curattr, c.after);
    }
}

TEST_F(Output, FormattedTextsTakeCodesFromTheirArguments) {
    sendfmt("%s %d", ctla("^AHx").c_str(), 42);
    EXPECT_EQ(takeout(), "\x1b[1mx 42");
    sendrawfmt("%d%s", 5, ctla("^AH").c_str());
    EXPECT_EQ(takeout(), "5\x01H");
}

TEST_F(Output, RawTextPassesCtrlAAndIgnoresTheAbortFlag) {
    sendraw("a\x01" "b");
    EXPECT_EQ(takeout(), "a\x01" "b");

    cd.aborted = 1;
    sendstr("lost");
    sendfmt("%s", "lost");
    EXPECT_EQ(takeout(), "");
    sendraw("a\nb");
    EXPECT_EQ(takeout(), "a\r\nb");
}

TEST_F(Output, VisibleLength) {
    struct Case {
        std::string text;
        uint16_t len;
    };
    const std::vector<Case> cases = {
        {"^AH^ARHello", 5},
        {"^A_^Ar^Ah[Hit a key] ", 12},
        {"", 0},
        {"abc^A", 3},
        {"a\r\nb\x07", 5},
        {"^A\x85x", 1},
        {"^A^Ax", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(visiblelen(ctla(c.text).c_str()), c.len);
    }
}

TEST_F(Output, ClearScreenResetsTheLineCount) {
    struct Case {
        uint8_t flags;
        std::string bytes;
    };
    for (const Case& c : std::vector<Case>{{3, "\x1b[2J\x1b[H"}, {0, "\f"}, {1, "\x1b[2J\x1b[H"}}) {
        SCOPED_TRACE(int(c.flags));
        freshcall(c.flags);
        cd.linecount = 5;
        clearscreen();
        EXPECT_EQ(takeout(), c.bytes);
        EXPECT_EQ(cd.linecount, 0);
        EXPECT_TRUE(cd.screencleared);
        EXPECT_EQ(cd.linecount, 0);
        EXPECT_TRUE(cd.screencleared);
        sendstr("x");
        EXPECT_TRUE(cd.screencleared);
        sendstr("\n");
        EXPECT_FALSE(cd.screencleared);
    }
}

// The copy of the current line that a hot-key action draws again.
TEST_F(Output, LineCopyFollowsTheBytesSent) {
    sendstr(ctla("^AGab\bc").c_str());
    EXPECT_EQ(std::string(cd.linebuf, cd.linelen), "\x1b[32mac");
    EXPECT_EQ(cd.lineattr, 0x07);  // the attribute when the line's first byte went out

    sendstr("\nx\r");
    EXPECT_EQ(std::string(cd.linebuf, cd.linelen), "x\r");
    EXPECT_EQ(cd.lineattr, 0x02);

    sendstr("\b\b\b\b");
    EXPECT_EQ(cd.linelen, 0);

    // codes that send nothing leave the empty line's copy as it is
    for (uint8_t flags : {3, 0}) {
        freshcall(flags);
        cd.lineattr = 0x4F;
        sendstr(ctla(flags ? "^AW^A-^A_^AZ" : "^AH^AR^A\x7f^AZ").c_str());
        EXPECT_EQ(takeout(), "");
        EXPECT_EQ(cd.linelen, 0);
        EXPECT_EQ(cd.lineattr, 0x4F);
    }

    // past 512 bytes the copy starts over at its first byte
    sendstr("\n");
    sendstr((std::string(512, 'y') + "zw").c_str());
    EXPECT_EQ(cd.linelen, 2);
    EXPECT_EQ(std::string(cd.linebuf, 2), "zw");
}

// A text taken a piece at a time, as sendstr's walk is defined: each byte through
// sendchar, each ^A code through ctrlacode, up to the NUL or until aborted.
void piecebypiece(const std::string& text) {
    {
        OutputBatch batch;
        for (size_t i = 0; i < text.size() && text[i] && !cd.aborted; i++) {
            if (text[i] != '\x01') {
                sendchar(text[i]);
            } else if (i + 1 < text.size() && text[i + 1]) {
                ctrlacode(static_cast<uint8_t>(text[++i]));
            } else {
                break;
            }
        }
    }
    outputdone();
}

// sendstr gathers stretches of ordinary bytes and colour sequences and stores them at
// once; it must leave everything as the text taken piece by piece does.
TEST_F(Output, TextGoesOutAsItsPiecesOneByOne) {
    std::string allbytes;  // every byte but NUL and ^A, the bytes sendchar treats apart among them
    for (int b = 2; b < 256; b++) allbytes += static_cast<char>(b);
    struct Case {
        const char* name;
        std::string text;  // ^A written as "^A"
        uint8_t flags;
        uint16_t linelen;  // the line copy already holds this many bytes
        int8_t linecount;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"a line past twice the line copy", std::string(1500, 'x') + "y", 3, 100, 0, ""},
        {"a line up to the copy's end", std::string(412, 'x'), 3, 100, 0, ""},
        {"every byte value", allbytes + allbytes, 3, 0, 0, ""},
        {"backspaces, form feed, CR", "\bab\b\b\bc\rde\ff\n\b", 3, 3, 0, ""},
        {"control bytes that stop nothing, in long runs",
         times(40, "abc\tdefghij\x0bklmnopq\x02rstu\x07vwxyz\r0123456789\x0c") + "\n", 3, 0, 0, ""},
        {"long lines over two pages", times(50, std::string(600, 'L') + "\n"), 3, 0, 0, "xx"},
        {"a count already at the pause", "xyz", 3, 5, 23, "k"},
        {"a code with the count at the pause", "^ARxyz", 3, 5, 23, "k"},
        {"colour codes over two pages", times(50, "^AH^ARab^AN^A4cd^A-\n"), 3, 0, 0, "xx"},
        {"colour codes past the line copy's end", times(60, "^AY^A1abcdefg^AN"), 3, 400, 0, ""},
        {"colour codes in monochrome", times(30, "^AR^A4x^AW^A0y^AIz^A_\n"), 1, 0, 0, "x"},
        {"codes without ANSI", "^AHa^A\x85" "b^A\x7f" "c^ALd^APe^A\xff", 0, 0, 0, "k"},
        {"cursor moves, clear and pause in a line", "ab^A\x90" "c^APd^ALe^A\x7f" "f", 3, 0, 0, "k"},
        {"Ctrl-C at a pause", times(30, "^AGL^AN\n"), 3, 0, 0, "\x03"},
        {"a hot key at a pause in a line", "^AHhalf a line ^APand the rest\n", 3, 0, 0, "\x15 "},
        {"a lone ^A at the end", "abc^A", 3, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = ctla(c.text);
        std::string out[2], line[2];
        int writes[2];
        uint8_t curattr[2], lineattr[2];
        int8_t linecount[2];
        bool cleared[2], aborted[2];
        for (int bypiece = 0; bypiece < 2; bypiece++) {
            fakeinstall();
            freshcall(c.flags);
            if (!c.keys.empty()) keys(c.keys);
            cd.curattr = 0x1E;
            std::memset(cd.linebuf, 'o', sizeof cd.linebuf);
            cd.linelen = c.linelen;
            cd.linecount = c.linecount;
            if (bypiece) {
                piecebypiece(text);
            } else {
                sendstr(text.c_str());
            }
            out[bypiece] = takeout();
            line[bypiece] = std::string(cd.linebuf, cd.linelen);
            writes[bypiece] = fake.writes;
            curattr[bypiece] = cd.curattr;
            lineattr[bypiece] = cd.lineattr;
            linecount[bypiece] = cd.linecount;
            cleared[bypiece] = cd.screencleared;
            aborted[bypiece] = cd.aborted;
            EXPECT_TRUE(fake.keys.empty());
        }
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(line[0], line[1]);
        EXPECT_EQ(writes[0], writes[1]);
        EXPECT_EQ(curattr[0], curattr[1]);
        EXPECT_EQ(lineattr[0], lineattr[1]);
        EXPECT_EQ(linecount[0], linecount[1]);
        EXPECT_EQ(cleared[0], cleared[1]);
        EXPECT_EQ(aborted[0], aborted[1]);
    }
}

TEST_F(Output, PauseAfterAScreenfulRestoresTheAttribute) {
    keys("x");
    EXPECT_EQ(runs([] { sendstr((ctla("^AH^AY^A4") + times(23, "L\n") + "more").c_str()); }),
              -1);
    EXPECT_EQ(takeout(), "\x1b[1m\x1b[33m\x1b[44m" + times(23, "L\r\n") +
                             "\x1b[0m\x1b[31m\x1b[1m" + kPrompt + kErase +
                             "\x1b[33m\x1b[44mmore");
    EXPECT_EQ(cd.curattr, 0x1E);
    EXPECT_EQ(cd.linecount, 0);
}

TEST_F(Output, PagingByScreenRows) {
    struct Case {
        uint8_t rows;
        int lines;
        size_t pauses;
    };
    const std::vector<Case> cases = {
        {24, 22, 0}, {24, 23, 1}, {24, 46, 2}, {24, 45, 1},
        {2, 3, 3},   {3, 5, 2},   {0, 100, 0}, {1, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rows) << " rows, " << c.lines << " lines");
        fakeinstall();
        freshcall(3, c.rows);
        if (c.pauses) keys(std::string(c.pauses, 'x'));
        EXPECT_EQ(runs([&] { sendstr(times(c.lines, "L\n").c_str()); }), -1);
        std::string out = takeout();
        EXPECT_EQ(count(out, kPrompt), c.pauses);
        EXPECT_EQ(count(out, "L\r\n"), size_t(c.lines));
        EXPECT_TRUE(fake.keys.empty());
    }
}

TEST_F(Output, ScreenfulCountsFromTheLastKeyWait) {
    keys("kk");
    sendstr(times(20, "L\n").c_str());
    waitkey(0);
    sendraw(times(20, "L\n").c_str());
    EXPECT_EQ(count(takeout(), kPrompt), 0u);
    sendstr(times(3, "L\n").c_str());
    EXPECT_EQ(count(takeout(), kPrompt), 1u);
}

TEST_F(Output, CtrlAPPausesAtOnce) {
    keys("x");
    sendstr(ctla("a^APb").c_str());
    EXPECT_EQ(takeout(), "a\x1b[31m\x1b[1m" + kPrompt + kErase + "\x1b[0mb");
}

// Ctrl-C at the pause leaves the prompt standing: the running sendstr stops at its next
// byte, while output through sendraw goes on.
TEST_F(Output, CtrlCAtThePause) {
    struct Case {
        bool raw;
        std::string bytes;
    };
    const std::string page = times(23, "L\r\n") + "\x1b[31m\x1b[1m" + kPrompt;
    for (const Case& c : std::vector<Case>{{false, page}, {true, page + times(7, "L\r\n")}}) {
        SCOPED_TRACE(c.raw ? "sendraw" : "sendstr");
        fakeinstall();
        keys("\x03");
        std::string text = times(30, "L\n");
        if (c.raw) {
            sendraw(text.c_str());
        } else {
            sendstr(text.c_str());
        }
        EXPECT_EQ(takeout(), c.bytes);
        EXPECT_TRUE(cd.aborted);
        EXPECT_EQ(cd.curattr, 0x07);
        sendstr("after");
        EXPECT_EQ(takeout(), "");
    }
}

// A write that fails drops the line: the bytes are lost and the call ends with exit
// code 0 at the end of the output call.
TEST_F(Output, FailedWriteEndsTheCall) {
    struct Case {
        const char* name;
        void (*send)();
    };
    const std::vector<Case> cases = {
        {"sendstr", [] { sendstr("two\n"); }},
        {"sendraw", [] { sendraw("two\n"); }},
        {"sendfmt", [] { sendfmt("%s", "two"); }},
        {"sendchar", [] { sendchar('2'); }},
        {"setattr", [] { setattr(0x0F); }},
        {"clearscreen", [] { clearscreen(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        sendstr("one\n");
        EXPECT_EQ(fake.out, "one\r\n");
        fake.failwriteat = fake.writes + 1;
        EXPECT_EQ(runs(c.send), 0);
        EXPECT_EQ(fake.out, "one\r\n");
        EXPECT_FALSE(carrierpresent());
    }
}

// Every top-level output call puts its bytes on the line before it returns, so nothing
// the door sent sits in the queue while the door works on.
TEST_F(Output, TopLevelCallsLeaveNothingQueued) {
    struct Case {
        const char* name;
        void (*send)();
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"sendstr", [] { sendstr("a"); }, "a"},
        {"sendchar", [] { sendchar('\n'); }, "\r\n"},
        {"setattr", [] { setattr(0x0F); }, "\x1b[1m"},
        {"ctrlacode", [] { ctrlacode('R'); }, "\x1b[31m"},
        {"clearscreen", [] { clearscreen(); }, "\x1b[2J\x1b[H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshcall();
        c.send();
        EXPECT_EQ(fake.out, c.bytes);  // written, not merely queued
    }
}

}  // namespace
