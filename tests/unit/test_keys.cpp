// Key input: scan codes and hot keys, the NUL bytes of the line, the waits with their
// bell, inactivity limit, time limit and carrier check, and the prompts.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/breaksignal.h"
#include "platform/linestatus.h"
#include "platform/syscalls.h"
#include "platform/keyboard.h"
#include "term/doorexit.h"
#include "term/editline.h"
#include "term/keys.h"
#include "term/output.h"

using namespace std::string_literals;

namespace {

class Keys : public ::testing::Test {
protected:
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
};

const std::string kBells = "\a\a\a\a\a";
const std::string kInactive = "\r\r\nInactive too long.\r\r\n";  // each LF as CR LF
const std::string kTimesUp = "\r\n\x1b[31m\x1b[1mTime's up.\r\n";

TEST_F(Keys, PollkeyScanCodesAndCtrlC) {
    struct Case {
        std::string bytes;
        uint8_t key;
        bool aborted;
    };
    const std::vector<Case> cases = {
        {"\0\x47"s, 0x02, false},  // Home
        {"\0\x48"s, 0x1E, false},  // Up: a key, not the Ctrl-P hot key (those: test_messages)
        {"\0\x4b"s, 0x1D, false},  // Left
        {"\0\x4d"s, 0x06, false},  // Right
        {"\0\x4f"s, 0x05, false},  // End
        {"\0\x50"s, 0x0D, false},  // Down acts as Enter
        {"\0\x52"s, 0x1F, false},  // Insert
        {"\0\x53"s, 0x7F, false},  // Delete
        {"\0\x3b"s, 0x00, false},  // F1: nothing
        {"\x03", 0x03, true},      // Ctrl-C
        {"a", 'a', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(uint8_t(c.bytes.back())));
        fakeinstall();
        keys(c.bytes);
        EXPECT_EQ(pollkey(), c.key);
        EXPECT_EQ(bool(cd.aborted), c.aborted);
        EXPECT_FALSE(kbhit());  // the whole key was taken
        EXPECT_EQ(takeout(), "");
    }
}

TEST_F(Keys, AfterCtrlCEveryPollIsCtrlCUntilAWait) {
    keys("\x03" "a"s + "\0\x47"s);
    EXPECT_EQ(pollkey(), 3);
    EXPECT_EQ(pollkey(), 3);     // 'a' is taken and comes back as Ctrl-C
    EXPECT_EQ(pollkey(), 0x02);  // a scan code is returned as it is
    EXPECT_EQ(pollkey(), 3);     // and so is the absence of a key
    keys("b");
    EXPECT_EQ(waitkey(0), 'b');
    EXPECT_FALSE(cd.aborted);
}

TEST_F(Keys, PutBackKeysComeBeforeTheKeyboard) {
    keys("c");
    putkey('a');
    putkey('b');
    EXPECT_EQ(pollkey(), 'a');
    EXPECT_EQ(pollkey(), 'b');
    EXPECT_EQ(pollkey(), 'c');
    EXPECT_EQ(pollkey(), 0);

    for (int i = 0; i < 300; i++) {  // the ring goes round
        putkey(static_cast<uint8_t>('0' + i % 10));
        putkey('x');
        ASSERT_EQ(pollkey(), '0' + i % 10) << i;
        ASSERT_EQ(pollkey(), 'x') << i;
    }
    EXPECT_EQ(pollkey(), 0);
}

// The NUL bytes on the line: telnet's CR NUL is Enter, NUL + scan code is a key without
// a byte, and a NUL with nothing after it is dropped.
TEST_F(Keys, NulBytesFromTheLine) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> arrive;  // ms from the start
        std::vector<int> want;
    };
    std::vector<int> pasted(511, 'a');
    pasted.push_back(0x02);
    const std::vector<Case> cases = {
        {"CR NUL", {{0, "\r\0a"s}}, {'\r', 'a'}},
        {"CR, NUL in a later read", {{0, "\r"}, {10, "\0"s}, {20, "a"}}, {'\r', 'a'}},
        {"CR NUL, then Left", {{0, "\r\0\0\x4b"s}}, {'\r', 0x1D}},
        {"NUL + scan code", {{0, "\0\x47"s}}, {0x02}},
        {"scan code 20 ms later", {{0, "\0"s}, {20, "\x48"}}, {0x1E}},
        {"lone NUL", {{0, "\0"s}, {100, "a"}}, {'a'}},
        // the NUL lands in the last byte of the input buffer, its scan code still unread
        {"pair across a full buffer", {{0, std::string(511, 'a') + "\0\x47"s}}, pasted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        for (const auto& [ms, bytes] : c.arrive) keys(bytes, ms);
        std::vector<int> got;
        for (size_t i = 0; i < c.want.size(); i++) got.push_back(waitkey(0));
        EXPECT_EQ(got, c.want);
        EXPECT_FALSE(kbhit());
    }
}

// The fake clock runs on while no key is due, so these waits take no real time.
TEST_F(Keys, WaitkeyBellInactivityAndFilters) {
    struct Case {
        const char* name;
        uint16_t mode;
        std::vector<std::pair<int64_t, std::string>> arrive;
        int result;  // the key, or -1 when the door ended
        std::string out;
        int64_t endsecs;
    };
    const std::vector<Case> cases = {
        {"key before the bell", 0, {{179900, "a"}}, 'a', "", 179},
        {"key after the bell", 0, {{180500, "a"}}, 'a', kBells, 180},
        {"key just before the limit", 0, {{299900, "a"}}, 'a', kBells, 299},
        {"no key", 0, {}, -1, kBells + kInactive, 300},
        // a caller pressing keys the prompt refuses is still there: the wait starts over
        {"ignored key restarts the clock", WK_DIGITS, {{250000, "x"}}, -1, kBells + kBells + kInactive, 550},
        {"LF is never a key", 0, {{0, "\n"}, {1000, "b"}}, 'b', "", 1},
        {"upper case", WK_UPPER, {{0, "q"}}, 'Q', "", 0},
        {"only a-z are raised", WK_UPPER, {{0, "\xe9"}}, 0xE9, "", 0},
        {"digits", WK_DIGITS | WK_UPPER, {{0, "a.5"}}, '5', "", 0},
        {"digits take control bytes", WK_DIGITS, {{0, "a\r"}}, '\r', "", 0},
        {"letters", WK_LETTERS, {{0, "1, x"}}, 'x', "", 0},
        {"letters take control bytes", WK_LETTERS, {{0, "1\x1b"}}, 0x1B, "", 0},
        {"digits refuse bytes from 0x80", WK_DIGITS, {{0, "\x80\xe9\xff" "7"}}, '7', "", 0},
        {"digits take 0x7F", WK_DIGITS, {{0, "a\x7f"}}, 0x7F, "", 0},
        {"letters take bytes from 0x80", WK_LETTERS, {{0, "\xe9"}}, 0xE9, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        for (const auto& [ms, bytes] : c.arrive) keys(bytes, ms);
        int r = -1;
        EXPECT_EQ(runs([&] { r = waitkey(c.mode); }), c.result < 0 ? 0 : -1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(fake.nowms / 1000, c.endsecs);
    }
}

// A silent caller: the wait blocks until its next deadline (the bell at 180 s, the
// limit at 300 s, never longer than a minute at a time) instead of waking every slice.
int (*passpoll)(struct pollfd*, nfds_t, int);
int blockingpolls = 0;
int countingpoll(struct pollfd* fds, nfds_t n, int timeout) {
    if (timeout != 0) blockingpolls++;
    return passpoll(fds, n, timeout);
}

TEST_F(Keys, AnIdleWaitWakesOnlyForItsDeadlines) {
    fakeinstall();
    passpoll = sys.poll;
    sys.poll = countingpoll;
    blockingpolls = 0;
    EXPECT_EQ(runs([] { waitkey(0); }), 0);
    sys.poll = passpoll;
    EXPECT_EQ(fake.nowms, 300000);
    EXPECT_EQ(takeout(), kBells + kInactive);
    EXPECT_LE(blockingpolls, 6);  // 3 x 60 s to the bell, 2 x 60 s to the limit
}

// Time's up or inactivity on a screen that is full: said once, with no page pause. The
// pause would wait for a key, that wait would find the time up again, and so on until
// the stack ran out (found by the fuzzer).
TEST_F(Keys, LastWordsOnAFullScreenAreSaidOnceWithoutAPause) {
    for (uint8_t rows : {uint8_t{1}, uint8_t{2}, uint8_t{24}}) {
        SCOPED_TRACE(int(rows));
        fakeinstall();
        cd.screenrows = rows;
        cd.linecount = static_cast<int8_t>(rows);  // the screen is full
        cd.seclevel = 10;
        cd.secondsleft = 0;
        EXPECT_EQ(runs([] { waitkey(0); }), 0);
        std::string out = takeout();
        EXPECT_EQ(out.find("Time's up."), out.rfind("Time's up.")) << out;
        EXPECT_NE(out.find("Time's up."), std::string::npos);
        EXPECT_EQ(out.find("[Hit a key]"), std::string::npos);
        // A sysop has no time limit: the wait ends for inactivity, just as plainly.
        fakeinstall();
        cd.screenrows = rows;
        cd.linecount = static_cast<int8_t>(rows);
        cd.seclevel = 90;
        EXPECT_EQ(runs([] { waitkey(0); }), 0);
        EXPECT_EQ(takeout().find("[Hit a key]"), std::string::npos);
        EXPECT_EQ(fake.nowms, 300000);
    }
}

// The caller's time runs from the door's start; a sysop has none to lose.
TEST_F(Keys, TimeLimit) {
    struct Case {
        uint8_t seclevel;
        uint16_t secondsleft;
        int64_t usedms;  // time already spent in the door when the wait starts
        std::string out;
        int64_t endsecs;
    };
    const std::vector<Case> cases = {
        {10, 60, 0, kTimesUp, 61},
        {10, 60, 50000, kTimesUp, 61},
        {10, 0, 0, kTimesUp, 1},
        {89, 60, 0, kTimesUp, 61},
        {200, 60, 0, kTimesUp, 61},  // a level above 127 is not sysop level
        {10, 400, 0, kBells + kInactive, 300},
        {90, 60, 0, kBells + kInactive, 300},
        {127, 0, 0, kBells + kInactive, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << int(c.seclevel) << ", " << c.secondsleft
                                        << " s left, " << c.usedms << " ms used");
        fakeinstall();
        cd.seclevel = c.seclevel;
        cd.secondsleft = c.secondsleft;
        fake.nowms = c.usedms;
        EXPECT_EQ(runs([] { waitkey(0); }), 0);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(fake.nowms / 1000, c.endsecs);
    }
}

TEST_F(Keys, CheckTimeReturnsWhileTimeIsLeft) {
    cd.secondsleft = 60;
    fake.nowms = 60000;
    EXPECT_EQ(runs(checktime), -1);
    fake.nowms = 61000;
    EXPECT_EQ(runs(checktime), 0);
    EXPECT_EQ(takeout(), kTimesUp);
}

TEST_F(Keys, LostCarrierEndsTheWaitSilently) {
    keys("a");
    fake.hangup = true;
    EXPECT_EQ(waitkey(0), 'a');  // what was typed before the hang-up is still read
    EXPECT_EQ(runs([] { waitkey(0); }), 0);
    EXPECT_EQ(takeout(), "");
    EXPECT_LT(fake.nowms, 1000);
}

// The BBS's SIGTERM lands after the key wait looked at the line and before its poll
// began (the poll below raises it first). The poll must end at once all the same, not
// block for the whole wait. The fake's stdin has no key, so only the other
// descriptors are polled, for real.
int pollafterlatesignal(struct pollfd* fds, nfds_t n, int timeout) {
    raise(SIGTERM);
    std::vector<struct pollfd> others;
    for (nfds_t i = 0; i < n; i++)
        if (fds[i].fd != STDIN_FILENO) others.push_back(fds[i]);
    int r = realsys.poll(others.data(), others.size(), timeout);
    for (nfds_t i = 0, k = 0; i < n; i++) fds[i].revents = fds[i].fd == STDIN_FILENO ? 0 : others[k++].revents;
    return r;
}

TEST_F(Keys, HangupSignalJustBeforeThePollEndsIt) {
    installbreak(onbreak);
    sys.poll = pollafterlatesignal;
    auto from = std::chrono::steady_clock::now();
    EXPECT_FALSE(kbwait(3000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    EXPECT_LT(took.count(), 1000);
    EXPECT_FALSE(carrierpresent());
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
}

TEST_F(Keys, AskYesAndAskNo) {
    const std::string yesq = "\x1b[34m\x1b[1mQuit (Y/n) ? \x1b[37m";
    const std::string noq = "\x1b[34m\x1b[1mQuit (y/N) ? \x1b[37m";
    struct Case {
        bool (*ask)(const char*);
        std::string keys;
        bool result;
        std::string out;
    };
    const std::vector<Case> cases = {
        {askyes, "y", true, yesq + "Yes\r\r\n"},
        {askyes, "Y", true, yesq + "Yes\r\r\n"},
        {askyes, "\r", true, yesq + "Yes\r\r\n"},
        {askyes, "\0\x50"s, true, yesq + "Yes\r\r\n"},  // Down arrow is Enter
        {askyes, "x\r", true, yesq + "Yes\r\r\n"},
        {askyes, "n", false, yesq + "No\r\r\n"},
        {askyes, "\x03", false, yesq + "No\r\r\n"},
        {askyes, "xn", false, yesq + "No\r\r\n"},
        {askno, "\r", true, noq + "No\r\r\n"},
        {askno, "n", true, noq + "No\r\r\n"},
        {askno, "\x03", true, noq + "No\r\r\n"},
        {askno, "y", false, noq + "Yes\r\r\n"},
        {askno, "xY", false, noq + "Yes\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ask == askyes ? "askyes " : "askno ") << c.keys);
        fakeinstall();
        keys(c.keys);
        bool r = !c.result;
        EXPECT_EQ(runs([&] { r = c.ask("Quit"); }), -1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_FALSE(cd.aborted);
        EXPECT_EQ(cd.curattr, 0x0F);
        EXPECT_TRUE(fake.keys.empty());
    }
}

TEST_F(Keys, WaitkeyofKeysAndNumbers) {
    const std::string end = "\x1b[0m\r\n";  // back to normal, then the line end
    struct Case {
        std::string set;
        int16_t max;
        std::string keys;
        uint16_t result;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"nq", 0, "n", 'N', "N" + end},
        {"nq", 0, "\rq", 'Q', "Q" + end},  // Enter is not in the set
        {"nq", 0, "5q", 'Q', "Q" + end},   // no numbers with max 0
        {"\r", 0, "\r", '\r', "\r" + end},
        {"Q", 12, "132", 0x8000 | 12, "12" + end},
        {"Q", 12, "5", 0x8000 | 5, "5" + end},
        {"Q", 10, "10", 0x8000 | 10, "10" + end},  // after 1, a 0 still fits
        {"Q", 12, "0\r", 0, end},  // no leading zero
        {"Q", 12, "\r", 0, end},
        {"Q", 12, "q", 'Q', "Q" + end},
        {"Q", 12, "1q\r", 0x8000 | 1, "1" + end},  // keys only before a digit
        {"Q", 12, "1\b5", 0x8000 | 5, "1\b \b5" + end},
        {"Q", 12, "\b\r", 0, end},
        {"Q\xc9", 12, "\xc9q", 'Q', "Q" + end},  // bytes above 0x7F only without a number
        {"\xc9", 0, "\xc9", 0xC9, "\xc9" + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << " max " << c.max << " keys " << c.keys);
        fakeinstall();
        cd.curattr = 0x0F;
        keys(c.keys);
        std::string set = c.set;
        uint16_t r = 0xFFFF;
        EXPECT_EQ(runs([&] { r = waitkeyof(set.data(), c.max); }), -1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(cd.curattr, 0x07);
        EXPECT_TRUE(fake.keys.empty());
    }
    char set[] = "yn?q";
    keys("q");
    waitkeyof(set, 0);
    EXPECT_STREQ(set, "YN?Q");  // upper-cased in place
}

TEST_F(Keys, Asknum) {
    struct Case {
        int16_t max;
        std::string keys;
        int16_t result;
        std::string out;
    };
    const std::vector<Case> cases = {
        {250, "2510", 250, "250\r\n"},  // 251 is refused, 250 fits and ends the entry
        {250, "26", 26, "26\r\n"},
        {250, "q", -1, "Q\r\n"},
        {250, "1Q", -1, "1Q\r\n"},
        {250, "\x03", -1, "\r\n"},
        {250, "\r", 0, "\r\n"},
        {250, "12\r", 12, "12\r\n"},
        {250, "0\r", 0, "\r\n"},
        {250, "25\b6", 26, "25\b \b6\r\n"},
        {250, "\b1x\r", 1, "1\r\n"},
        {250, "\xe9" "3\r", 3, "3\r\n"},
        {9, "5", 5, "5\r\n"},
        {1000, "1000", 1000, "1000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max << " keys " << c.keys);
        fakeinstall();
        cd.curattr = 0x0F;
        keys(c.keys);
        int16_t r = -2;
        EXPECT_EQ(runs([&] { r = asknum(c.max); }), -1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(cd.curattr, 0x0F);  // the attribute is left alone
        EXPECT_TRUE(fake.keys.empty());
    }
}

// The highest digit must reach every field that takes digits: the editor's digit mode
// (the ID and the option number), a numbered waitkeyof and asknum.
// A field typed into on a terminal without ANSI: what it returns and what it echoes.
struct FieldCase {
    const char* name;
    std::string keys;
    std::string (*run)();  // the field's result, as text
    std::string result;
    std::string echo;  // what the field sends, its line end included
};

void expectfields(const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        freshcall(0);  // no ANSI: the screen is the echo and the line end
        keys(c.keys);
        std::string r;
        EXPECT_EQ(runs([&] { r = c.run(); }), -1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(takeout(), c.echo);
        EXPECT_TRUE(fake.keys.empty());
    }
}

TEST_F(Keys, NineIsTakenByEveryDigitField) {
    expectfields({
        {"editline, ID field", "9\r",
         [] {
             char typed[8] = "";
             return std::to_string(editline(typed, 7, EL_FIELD | EL_DIGITS)) + " " + typed;
         },
         "1 9", "9\r\r\n"},
        {"editline, option number", "19\r",
         [] {
             char answer[3] = "";
             return std::to_string(editline(answer, 2, EL_FIELD | EL_DIGITS)) + " " + answer;
         },
         "2 19", "19\r\r\n"},
        {"waitkeyof, max 9", "9",
         [] {
             char set[] = "Q";
             return std::to_string(waitkeyof(set, 9));
         },
         std::to_string(0x8000 | 9), "9\r\n"},
        {"waitkeyof, max 99", "99",
         [] {
             char set[] = "Q";
             return std::to_string(waitkeyof(set, 99));
         },
         std::to_string(0x8000 | 99), "99\r\n"},
        {"asknum, max 9", "9", [] { return std::to_string(asknum(9)); }, "9", "9\r\n"},
        {"asknum, max 250", "19\r", [] { return std::to_string(asknum(250)); }, "19", "19\r\n"},
    });
}

TEST_F(Keys, HotKeyMenu) {
    struct Case {
        uint8_t flags;
        const char* text;
        std::string out;
    };
    const std::vector<Case> cases = {
        {3, "~Next, ~Quit",
         "\x1b[32m\x1b[1m\x1b[37mN\x1b[0m\x1b[32mext, \x1b[1m\x1b[37mQ\x1b[0m\x1b[32muit\x1b[0m"},
        {1, "~Next, ~Quit", "\x1b[1mN\x1b[0mext, \x1b[1mQ\x1b[0muit"},
        {0, "~Next, ~Previous, ~Quit", "(N)ext, (P)revious, (Q)uit"},
        {3, "ab~", "\x1b[32mab~\x1b[0m"},
        {0, "ab~", "ab~"},
        {0, "a\x01" "Hb", "a\x01" "Hb"},  // ^A codes are not interpreted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " " << c.text);
        freshcall(c.flags);
        hotkeymenu(c.text);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(cd.curattr, 0x07);
    }
}

// A hot key in the middle of a coloured half line: the action gets lines of its own,
// then the half line is drawn again from the attribute it started in.
TEST_F(Keys, HotKeyActionRedrawsTheHalfLine) {
    sendstr(ctla("^AGHello\n^AHWor").c_str());
    EXPECT_EQ(takeout(), "\x1b[32mHello\r\n\x1b[1mWor");
    cd.linecount = 10;
    hotkeyaction([] { sendstr(ctla("^ANthere").c_str()); });
    EXPECT_EQ(takeout(), "\r\n\x1b[0mthere\r\n\x1b[32m\x1b[1mWor");
    EXPECT_EQ(cd.saveddepth, 0);
    EXPECT_EQ(cd.linecount, 0);
}

TEST_F(Keys, NestedHotKeyActions) {
    sendstr("top");
    hotkeyaction([] {
        sendstr("abc");
        hotkeyaction([] {
            EXPECT_EQ(cd.saveddepth, 2);
            sendstr("in");
        });
    });
    EXPECT_EQ(takeout(), "top\r\nabc\r\nin\r\nabc\r\ntop");
    EXPECT_EQ(cd.saveddepth, 0);
}

// ---------------------------------------------------------------- hot keys and waits

// The attribute a terminal is in after bytes, from `from`: the SGR sequences the door
// sends (0 reset, 1 high, 5 blink, 30-37 and 40-47 colours); other sequences move the
// cursor and leave it alone.
uint8_t terminalattr(const std::string& bytes, uint8_t from = 7) {
    static const uint8_t colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI to PC numbering
    uint8_t a = from;
    for (size_t i = 0; i + 1 < bytes.size(); i++) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        size_t j = i + 2;
        int n = 0;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') n = n * 10 + (bytes[j++] - '0');
        if (j >= bytes.size() || bytes[j] != 'm') continue;
        if (n == 0) a = 7;
        if (n == 1) a |= 0x08;
        if (n == 5) a |= 0x80;
        if (n >= 30 && n <= 37) a = static_cast<uint8_t>((a & 0xF8) | colour[n - 30]);
        if (n >= 40 && n <= 47) a = static_cast<uint8_t>((a & 0x8F) | colour[n - 40] << 4);
        i = j;
    }
    return a;
}

// A hot key is a key: the wait it came in starts over when its action is done, bell
// included. The actions here stand in for the node dialogue; in some cases Ctrl-P's
// waits for a key of its own, as the node-number prompt does.
bool actionwaits = false;

TEST_F(Keys, HotKeysRestartTheWaitTheyCameIn) {
    struct Case {
        const char* name;
        bool actionwaits;  // Ctrl-P's action waits for the key k
        std::vector<std::pair<int64_t, std::string>> arrive;  // ms from the start
        int result;       // the key, or -1 when the door ended
        std::string out;
        int64_t endsecs;
    };
    const std::string line = "\r\n";  // each side of an action, which shows nothing here
    const std::vector<Case> cases = {
        {"Ctrl-U at 150 s and 300 s, a key at 306 s", false,
         {{150000, "\x15"}, {300000, "\x15"}, {306000, "a"}}, 'a', line + line + line + line, 306},
        {"Ctrl-P at 150 s and 300 s, a key at 306 s", false,
         {{150000, "\x10"}, {300000, "\x10"}, {306000, "a"}}, 'a', line + line + line + line, 306},
        {"the bell and the limit count from the hot key", false, {{150000, "\x15"}}, -1,
         line + line + kBells + kInactive, 450},
        {"... from the end of its action", true, {{100000, "\x10"}, {350000, "k"}, {640000, "a"}}, 'a',
         line + kBells + line + kBells, 640},
        // dropped inside its own action, and still a key for the action's wait
        {"Ctrl-P inside its action", true, {{100000, "\x10"}, {110000, "\x10"}, {405000, "k"}}, -1,
         line + kBells + line + kBells + kInactive, 705},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        actionwaits = c.actionwaits;
        sethotkeys({[] {
                        if (actionwaits && waitkey(0) != 'k') sendstr("wrong key");
                    },
                    [] {}});
        for (const auto& [ms, bytes] : c.arrive) keys(bytes, ms);
        int r = -1;
        EXPECT_EQ(runs([&] { r = waitkey(0); }), c.result < 0 ? 0 : -1);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(takeout(), c.out);
        EXPECT_EQ(fake.nowms / 1000, c.endsecs);
    }
}

// After a hot key the half line is drawn again with the colour sequences it holds: the
// door must then hold the attribute the terminal is in, or its next change is worked
// out from the wrong place. An ID field's blue background stayed under the question
// that follows it ("(Y/n) ?" in blue on blue).
TEST_F(Keys, RedrawLeavesTheDoorsColourWhereTheTerminalIs) {
    struct Case {
        const char* name;
        std::string keys;
        void (*action)();
    };
    const std::vector<Case> cases = {
        {"Ctrl-U in the field", "12\x15\r", [] { sendstr(ctla("^AH^AWNode  1: ^AN^AGsomeone\n^AN").c_str()); }},
        {"Ctrl-U, action in green", "1\x15" "2\r", [] { sendstr(ctla("^AGNode  2^AN^AG").c_str()); }},
        {"Ctrl-U twice", "1\x15\x15" "2\r", [] { sendstr(ctla("^AH^ACNode  3^AN").c_str()); }},
        {"Ctrl-U with nothing typed", "\x15" "3\r", [] { sendstr("plain"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        sethotkeys({nullptr, c.action});
        keys(c.keys + "y");
        sendstr("Enter ID? ");
        char typed[8] = "";
        std::string out;
        EXPECT_EQ(runs([&] {
                      editline(typed, 7, EL_FIELD | EL_DIGITS);
                      out = takeout();
                      EXPECT_EQ(terminalattr(out), cd.curattr) << ::testing::PrintToString(out);
                      sendfmt("\n\x01N\x01" "CYour Subscription ID is %s?", typed);
                      askyes(" ");
                  }),
                  -1);
        out += takeout();
        size_t q = out.find("(Y/n) ?");
        ASSERT_NE(q, std::string::npos);
        EXPECT_EQ(terminalattr(out.substr(0, q)), 0x09) << ::testing::PrintToString(out);  // high blue on black
        EXPECT_EQ(terminalattr(out), cd.curattr);
    }
}

// A Ctrl-C at a pause inside the action cuts its output short, and with it the
// pause's own return to the colour it found: the terminal stays in the prompt's red
// while the door records the old colour. The redraw must start from what the
// terminal really shows, for a half line and for an empty one alike.
TEST_F(Keys, CtrlCInsideAHotKeyLeavesTheColourTrue) {
    for (const char* before : {"^AGchoice: ", "^AGchoice\n"}) {
        SCOPED_TRACE(before);
        fakeinstall();
        cd.screenrows = 4;
        sethotkeys({nullptr, [] { sendstr(ctla("^AY1\n2\n3\n^AC4\n").c_str()); }});
        sendstr(ctla(before).c_str());
        keys("\x15\x03" "x");
        EXPECT_EQ(waitkey(0), 'x');
        std::string out = takeout();
        EXPECT_NE(out.find("[Hit a key] "), std::string::npos);
        EXPECT_EQ(terminalattr(out), cd.curattr) << ::testing::PrintToString(out);
        EXPECT_EQ(cd.curattr, 0x02);  // the colour the line stood in
    }
}

// Most terminals send 0x7F for Backspace; in a number it rubs out the last digit, as
// Backspace does (the node-number prompt is a waitkeyof: test_messages).
TEST_F(Keys, RuboutKeysInNumberPrompts) {
    auto keyof12 = [] {
        char set[] = "Q";
        return std::to_string(waitkeyof(set, 12));
    };
    auto num250 = [] { return std::to_string(asknum(250)); };
    expectfields({
        {"waitkeyof, 0x7F", "1\x7f" "5", keyof12, std::to_string(0x8000 | 5), "1\b \b5\r\n"},
        {"waitkeyof, Backspace", "1\b5", keyof12, std::to_string(0x8000 | 5), "1\b \b5\r\n"},
        {"waitkeyof, 0x7F with nothing typed", "\x7f\r", keyof12, "0", "\r\n"},
        {"asknum, 0x7F", "25\x7f" "6", num250, "26", "25\b \b6\r\n"},
        {"asknum, 0x7F twice", "25\x7f\x7f" "9\r", num250, "9", "25\b \b\b \b9\r\n"},
        {"asknum, 0x7F with nothing typed", "\x7f" "7\r", num250, "7", "7\r\n"},
    });
}

// The keyboard's NULs: CR NUL that come together is Enter; a NUL that comes long
// after a CR leads the scan code of a key without a byte, as it would after any key.
TEST_F(Keys, KeyboardTellsCrNulFromALaterScanCode) {
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> arrive;  // ms from the start
        std::vector<std::pair<int, int>> want;                 // byte and scan code
    };
    const std::vector<Case> cases = {
        {"CR NUL in one read", {{0, "\r\0"s}, {1000, "a"}}, {{'\r', 0}, {'a', 0}}},
        {"CR, its NUL 20 ms later", {{0, "\r"}, {20, "\0"s}, {1000, "a"}}, {{'\r', 0}, {'a', 0}}},
        {"CR, then Home 5 s later", {{0, "\r"}, {5000, "\0\x47"s}}, {{'\r', 0}, {0, 0x47}}},
        {"CR, then Left 100 ms later", {{0, "\r"}, {100, "\0"s}, {110, "\x4b"}}, {{'\r', 0}, {0, 0x4B}}},
        {"CR NUL, then Home 5 s later", {{0, "\r\0"s}, {5000, "\0\x47"s}}, {{'\r', 0}, {0, 0x47}}},
        {"a key, then Home", {{0, "a"}, {5000, "\0\x47"s}}, {{'a', 0}, {0, 0x47}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        for (const auto& [ms, bytes] : c.arrive) keys(bytes, ms);
        std::vector<std::pair<int, int>> got;
        while (got.size() < c.want.size() && fake.nowms < 20000) {
            if (!kbwait(1000)) continue;  // nothing yet, or only a NUL that was dropped
            Key k = kbread();
            got.push_back({k.ch, k.scan});
        }
        EXPECT_EQ(got, c.want);
        EXPECT_FALSE(kbhit());
    }
}

// ---------------------------------------------------------------- held ends on a dead line

// The BBS's SIGHUP comes after the caller's keys have reached stdin. While a road holds
// the door's end, every wait takes those keys first, as typed, and answers Enter once
// none is left; only that Enter makes endheld true.
TEST_F(Keys, HeldEndTakesTheKeysTheLineLeft) {
    struct Case {
        const char* name;
        std::string typed;
        uint16_t mode;
        std::vector<int> want;  // the caller's keys; the held Enter comes after them
    };
    const std::vector<Case> cases = {
        {"an option and Enter", "1\r", 0, {'1', '\r'}},
        {"nothing typed", "", 0, {}},
        {"the field's filter and LF", "x1\n\r", WK_DIGITS | WK_UPPER, {'1', '\r'}},
        {"Down is the caller's Enter", "\0\x50"s, 0, {'\r'}},
        {"Ctrl-C, then a key", "\x03" "b", 0, {3, 'b'}},
        // No hot-key dialogue on a dead line: Ctrl-U goes alone; after Ctrl-P come the
        // dialogue's keys, which are no answer to the road.
        {"Ctrl-U", "a\x15" "b", 0, {'a', 'b'}},
        {"Ctrl-P", "a\x10" "2Hi\r", 0, {'a'}},
        {"Ctrl-P's other byte", "\x1e" "1\r", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        holdends();
        keys(c.typed);
        markdropped();
        std::vector<int> got;
        for (size_t i = 0; i < c.want.size(); i++) {
            got.push_back(waitkey(c.mode));
            EXPECT_FALSE(endheld());
        }
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(waitkey(c.mode), '\r');
        EXPECT_TRUE(endheld());
        EXPECT_EQ(waitkey(c.mode), '\r');
        EXPECT_EQ(takeout(), "");
        EXPECT_EQ(fake.nowms, 0);  // no wait waited
    }
}

// An end held while the line is up (the caller's time ran out during a redemption):
// the road runs through on Enter alone, and the keys the caller types are no answers.
TEST_F(Keys, HeldEndOnALiveLineTakesNoKey) {
    holdends();
    requestend(0);
    keys("2\r");
    EXPECT_EQ(waitkey(0), '\r');
    EXPECT_TRUE(endheld());
    EXPECT_EQ(waitkey(WK_DIGITS), '\r');
    EXPECT_TRUE(kbhit());  // the typed keys are still unread
    EXPECT_EQ(fake.nowms, 0);
}

TEST_F(Keys, OutsideAHeldEndTheHangupEndsTheWaitBeforeItsKeys) {
    keys("1\r");
    markdropped();
    EXPECT_EQ(runs([] { waitkey(0); }), 0);
}

// stdin that never runs dry, after the line went: the held waits still come to Enter.
ssize_t endlessread(int fd, void* buf, size_t n) {
    if (fd != STDIN_FILENO) return realsys.read(fd, buf, n);
    std::memset(buf, '7', n);
    return static_cast<ssize_t>(n);
}

int alwaysready(struct pollfd* fds, nfds_t n, int) {
    for (nfds_t i = 0; i < n; i++) fds[i].revents = POLLIN;
    return static_cast<int>(n);
}

TEST_F(Keys, HeldEndOnAnEndlessInputComesToEnter) {
    sys.read = endlessread;
    sys.poll = alwaysready;
    holdends();
    markdropped();
    int taken = 0;
    while (!(waitkey(0) == '\r' && endheld())) ASSERT_LT(++taken, 5000);
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, 512);  // what one input buffer holds
}

}  // namespace
