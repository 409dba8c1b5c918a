// The line going at each prompt of each road of the real door: the caller's input ends,
// the pty hangs up, the reader of the door's output goes, or the BBS sends SIGHUP or
// SIGTERM, at times right after the caller's last keys. Every case checks the exit
// code and how soon it came, the shared files (the code list untouched or exactly
// marked, MODUSER.DAT whole or absent, profit2.dat, the node's record, no lock left),
// the log entries, and on a pty the terminal's modes.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ptyharness.h"

namespace {

using e2e::Bbs;
using e2e::escaped;
using e2e::ProfitBytes;
using e2e::PtyDoor;
using e2e::readfile;
using e2e::thisyear;
using e2e::prompt;
using e2e::hitakey;

const std::string idprompt = "Enter $10 Subscription ID given by ZOLP? ";
const std::string confirm = "(Y/n) ? ";
const std::string optionprompt = "Number #";
const std::string codeprompt = "Please enter Test Drive Code : ";
const std::string nodeprompt = "Number of node to send message to, All, or Quit [2]: ";

std::string emptylines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "\r\n";
    return s;
}

// "<what> 001" to "<what> 060", a file that fills two and a half screens.
std::string numberedlines(const char* what) {
    std::string text;
    char line[64];
    for (int i = 1; i <= 60; i++) {
        std::snprintf(line, sizeof line, "%s %03d\r\n", what, i);
        text += line;
    }
    return text;
}

// Test drive: code Go4It, subscribers from level 60 (the callers here are at 50); the
// drive gives level 55, 7 days, 20 credits and flag A.
const std::string drivelist = "Go4It\r\n60\r\nSomeone Earlier\r\n";
const std::string driveblock = "55\r\n7\r\n20\r\nA\r\n" + emptylines(12);
// The lock-out lowers the level to 10 and changes nothing else.
const std::string hackerblock = "10\r\n" + emptylines(15);

enum class Caller { Plain, Sysop, Hacker };  // level 50; level 99; level 50, door run with "hacker"
// Reader: the reader of the door's output goes, then the row's keys go in;
// KeysThenReader: the keys first, and at once the reader goes.
enum class Way { Stdin, Reader, KeysThenReader, Hangup, Sighup, Sigterm };
// What the call leaves: nothing of a sale (Untouched); the not-valid judgement; the
// lock-out; an ID marked without an option; a whole sale; a granted test drive; a
// profit2.dat created anew by the sysop.
enum class Outcome { Untouched, NotValid, LockedOut, NoOption, Sold, TestDriven, FreshProfit };

// Keys to send, then the text to wait for.
using Step = std::pair<std::string, std::string>;
using Steps = std::vector<Step>;

Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Row {
    const char* name;
    Caller caller;
    testing::AssertionResult (*prepare)(Bbs& bbs);  // this row's own files; or none
    Steps steps;        // from the menu prompt to where the line goes
    bool pty;           // false: stdin and stdout are pipes
    Way way;
    // Reader: the keys whose echo or screen meets the closed pipe. The other ways: keys
    // typed just before the line goes, with no wait between the two. (Not with Hangup:
    // a pty's master that closes takes the bytes the door has not read with it.)
    const char* trigger;
    Outcome outcome;
    int stallms = 0;    // then this long without reading, so that the door's output blocks
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// ---------------------------------------------------------------- the run

struct LineRun {
    Bbs bbs;
    PtyDoor door;
    // Files as they were before the door started.
    std::string codes, profit, drive, nodedab;

    std::string file(const std::string& relative) const { return readfile(bbs.path(relative)); }
    bool exists(const std::string& relative) const { return std::ifstream(bbs.path(relative)).good(); }

    testing::AssertionResult start(const Row& row) {
        std::vector<std::string> options = {"--samples", SAMPLES_DIR, "--term", "N", "--name", "Jo Caller"};
        if (row.caller == Caller::Sysop) options.insert(options.end(), {"--level", "99"});
        auto r = bbs.layout(options);
        if (!r) return r;
        ProfitBytes record = ProfitBytes::fresh(thisyear(), 1000000);
        record.putinteger(ProfitBytes::count(1), 4, 7);  // earlier sales: a fresh file differs
        const std::pair<const char*, std::string> files[] = {
            {"door/10$code.dat", "1000001\r\n1000002\r\n"},
            {"door/10$code.cfg", e2e::oneoption},
            {"door/profit2.dat", record.bytes},
            {"door/thankyou.10", "Thank you for your order.\r\n"},
            {"door/testdrv.dat", drivelist},
            {"door/testdrv.cfg", driveblock},
            {"door/testdrv.ext", "Enjoy the drive.\r\n"},
            {"door/testdrv.not", "You had your Test Drive.\r\n"},
            {"door/hacker.cfg", hackerblock},
            {"door/hacker.ext", "Your account is on hold.\r\n"},
            {"door/benefits.zol", numberedlines("Benefit")},
            {"door/specials.zol", numberedlines("Special")},
        };
        for (const auto& [name, bytes] : files)
            if (!(r = bbs.writefile(name, bytes))) return r;
        if (row.prepare && !(r = row.prepare(bbs))) return r;
        codes = file("door/10$code.dat");
        profit = file("door/profit2.dat");
        drive = file("door/testdrv.dat");
        nodedab = file("ctrl/node.dab");

        door.pipes = !row.pty;
        std::vector<std::string> args = {"15"};
        if (row.caller == Caller::Hacker) args.push_back("hacker");
        if (!(r = door.start(bbs.doordir(), args, "../node1/"))) return r;
        // Past the introduction's pauses to the menu prompt.
        for (int pauses = 0; pauses < 10; pauses++) {
            int at = door.waitforany({hitakey, prompt});
            if (at == 1) return testing::AssertionSuccess();
            if (at < 0) return door.waitfor(prompt);
            door.send("x");
        }
        return testing::AssertionFailure() << "no menu prompt after ten pauses";
    }

    testing::AssertionResult walk(const Steps& steps) {
        for (const auto& [keys, text] : steps) {
            door.send(keys);
            auto r = door.waitfor(text);
            if (!r) return r;
        }
        return testing::AssertionSuccess();
    }

    // The line goes; the seconds until the door had ended (negative: it outlived 5 s).
    double drop(const Row& row, e2e::Ending& ending) {
        using Clock = std::chrono::steady_clock;
        auto from = Clock::now();
        // Keys and a signal "in one go": the door is stopped while both arrive, so the
        // keys are waiting in its input when the signal is taken, whatever the load on
        // the machine (a running door could read them first, as a live line would).
        bool together = row.trigger && *row.trigger &&
                        (row.way == Way::Sighup || row.way == Way::Sigterm || row.way == Way::KeysThenReader);
        if (together) door.signal(SIGSTOP);
        if (row.way != Way::Reader) door.send(row.trigger);
        if (together) {
            if (row.way == Way::KeysThenReader) {
                door.closeoutput();
            } else {
                door.signal(row.way == Way::Sighup ? SIGHUP : SIGTERM);
            }
            door.signal(SIGCONT);
            from = Clock::now();
            ending = door.waitexit(5000);
            if (ending == "still running") return -1;
            return std::chrono::duration<double>(Clock::now() - from).count();
        }
        switch (row.way) {
            case Way::Hangup: {
                double seconds = door.hangup();
                ending = door.waitexit(0);
                return seconds;
            }
            case Way::Stdin: door.closeinput(); break;
            case Way::Reader:
                door.closeoutput();
                from = Clock::now();
                door.send(row.trigger);
                break;
            case Way::KeysThenReader: door.closeoutput(); break;
            case Way::Sighup: door.signal(SIGHUP); break;
            case Way::Sigterm: door.signal(SIGTERM); break;
        }
        ending = door.waitexit(5000);
        if (ending == "still running") return -1;
        return std::chrono::duration<double>(Clock::now() - from).count();
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string modes(const termios& t) {
    std::string text;
    char part[64];
    std::snprintf(part, sizeof part, "iflag %#o oflag %#o cflag %#o lflag %#o cc", static_cast<unsigned>(t.c_iflag),
                  static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_cflag),
                  static_cast<unsigned>(t.c_lflag));
    text = part;
    for (cc_t c : t.c_cc) {
        std::snprintf(part, sizeof part, " %u", static_cast<unsigned>(c));
        text += part;
    }
    return text;
}

// Another process takes every file the door shares at once: none is left locked.
void nolockleft(const LineRun& run) {
    for (const char* relative : {"door/10$code.dat", "door/10$used.dat", "door/profit2.dat", "door/testdrv.dat",
                                 "door/zolp_log.txt", "door/activity.log", "data/msgs/0001.msg",
                                 "node1/MODUSER.DAT", "ctrl/node.dab"}) {
        if (!run.exists(relative)) continue;
        int fd = open(run.bbs.path(relative).c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << relative;
        EXPECT_TRUE(e2e::takesatonce(fd)) << relative << " is still locked";
        close(fd);
    }
}

void checkfiles(const LineRun& run, Outcome outcome) {
    bool taken = outcome == Outcome::NoOption || outcome == Outcome::Sold;
    EXPECT_EQ(run.file("door/10$code.dat"), taken ? "1000001\r\n*USED* \r\n" : run.codes);
    EXPECT_EQ(run.file("door/10$used.dat"), taken ? "1000002\r\n" : "");

    // MODUSER.DAT: the whole 17 lines of the change made, or no file at all.
    EXPECT_FALSE(run.exists("node1/MODUSER.TMP"));
    std::string moduser = run.file("node1/MODUSER.DAT");
    const char* head = outcome == Outcome::Sold         ? "1234\r\n70\r\n\r\nA\r\n"
                       : outcome == Outcome::LockedOut  ? "\r\n10\r\n\r\n\r\n"
                       : outcome == Outcome::TestDriven ? "20\r\n55\r\n\r\nA\r\n"
                                                        : nullptr;
    if (head) {
        EXPECT_EQ(moduser.rfind(head, 0), 0u) << escaped(moduser);
        size_t lines = 0;
        for (size_t at = 0; (at = moduser.find("\r\n", at)) != std::string::npos; at += 2) lines++;
        EXPECT_EQ(lines, 17u) << escaped(moduser);
        EXPECT_EQ(moduser.size() >= 2 ? moduser.substr(moduser.size() - 2) : moduser, "\r\n");
    } else {
        EXPECT_FALSE(run.exists("node1/MODUSER.DAT")) << escaped(moduser);
    }

    ProfitBytes before, after;
    before.bytes = run.profit;
    after.bytes = run.file("door/profit2.dat");
    ASSERT_EQ(after.bytes.size(), ProfitBytes::size);
    if (outcome == Outcome::Sold) {
        EXPECT_EQ(after.integer(ProfitBytes::count(1), 4), 8);
        EXPECT_EQ(after.integer(ProfitBytes::grandcount, 4), 8);  // the sum of the three counts
        EXPECT_EQ(after.text(ProfitBytes::lastuser(1)), "Jo Caller");
    } else if (outcome == Outcome::FreshProfit) {
        EXPECT_EQ(after.integer(ProfitBytes::count(1), 4), 0);
        EXPECT_EQ(after.text(ProfitBytes::lastuser(1)), "<No Subscription>");
        EXPECT_EQ(after.integer(ProfitBytes::month(1, 0) + 6, 2), 25);
    } else {
        EXPECT_TRUE(e2e::samerecord(before, after));
    }

    EXPECT_EQ(run.file("door/testdrv.dat"), outcome == Outcome::TestDriven ? run.drive + "Jo Caller\r\n" : run.drive);

    // The node's record as the door leaves it at any end: as it was, with the flag of the
    // short message that the entry notice left for user 1, the caller on node 1. No
    // other node got a message.
    std::string node = run.nodedab;
    node[7] = static_cast<char>(node[7] | 0x08);
    EXPECT_EQ(escaped(run.file("ctrl/node.dab")), escaped(node));
    EXPECT_EQ(run.file("data/msgs/n002.msg"), "");
    nolockleft(run);

    std::string zolp = run.file("door/zolp_log.txt");
    std::string activity = run.file("door/activity.log");
    std::string msgs = run.file("data/msgs/0001.msg");
    bool nooption = outcome == Outcome::NoOption;
    EXPECT_EQ(has(zolp, "[NO OPTION]"), nooption) << escaped(zolp);
    EXPECT_EQ(has(activity, "[NO OPTION]"), nooption);
    EXPECT_EQ(has(msgs, "left before choosing an option for"), nooption) << escaped(msgs);
    EXPECT_EQ(has(zolp, "[VALIDATED]"), outcome == Outcome::Sold) << escaped(zolp);
    EXPECT_EQ(has(msgs, "has entered valid"), outcome == Outcome::Sold) << escaped(msgs);
    bool judged = outcome == Outcome::NotValid || outcome == Outcome::LockedOut;
    EXPECT_EQ(has(zolp, "[NOT VALID]"), judged) << escaped(zolp);
    EXPECT_EQ(has(activity, "Possible ID hacking by"), outcome == Outcome::LockedOut) << escaped(activity);
    EXPECT_EQ(has(msgs, "Possible ID hacking by"), outcome == Outcome::LockedOut) << escaped(msgs);
    EXPECT_EQ(has(activity, "Test Drive issued to"), outcome == Outcome::TestDriven) << escaped(activity);
    EXPECT_EQ(has(msgs, "Test Drive issued to"), outcome == Outcome::TestDriven) << escaped(msgs);
    // The activity log keeps the call's entry line; only the lock-out and the test drive
    // write an exit line on their own, the early ends none.
    EXPECT_TRUE(has(activity, "! User: Jo Caller entered Kivado on ")) << escaped(activity);
    bool exitline = outcome == Outcome::LockedOut || outcome == Outcome::TestDriven;
    EXPECT_EQ(has(activity, "~ User: Jo Caller exited Kivado on "), exitline) << escaped(activity);
}

class E2eLineGoes : public testing::TestWithParam<Row> {};

TEST_P(E2eLineGoes, TheDoorEndsAtOnceWithItsFilesWhole) {
    const Row& row = GetParam();
    LineRun run;
    ASSERT_TRUE(run.start(row));
    ASSERT_TRUE(run.walk(row.steps));
    if (row.stallms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(row.stallms));
        ASSERT_TRUE(run.door.running());
    }
    e2e::Ending ending;
    double seconds = run.drop(row, ending);
    EXPECT_EQ(ending, row.outcome == Outcome::LockedOut ? "exit 247" : "exit 0")
        << escaped(run.door.output().substr(run.door.cursor()));
    EXPECT_GE(seconds, 0.0) << "the door outlived the line by 5 s";
    EXPECT_LT(seconds, 3.0);
    // Nothing for the BBS's log, the held ends and the lock-out included: the BBS logs
    // the hang-up itself, and the door's logs and short messages (checked below) the rest.
    EXPECT_EQ(run.door.errors(), "");
    if (row.pty && row.way != Way::Hangup) {
        // A hung-up pty can no longer be asked; otherwise the modes are those it found.
        termios now{};
        ASSERT_TRUE(run.door.modes(now));
        EXPECT_EQ(modes(now), modes(run.door.before()));
    }
    checkfiles(run, row.outcome);
}

// ---------------------------------------------------------------- the roads

const Steps toid = {{"1", idprompt}};
const Steps toconfirm = toid + Steps{{"1000002\r", confirm}};
const Steps tooptions = toconfirm + Steps{{"Y", optionprompt}};
const Steps tothanks = tooptions + Steps{{"1\r", "Thanks for supporting"}, {"", hitakey}};
const Steps invalidid = {{"1234567\r", confirm}, {"Y", "You entered an invalid Subscription ID!"}, {"", hitakey}};
const Steps toinvalid = toid + invalidid;
const Steps tohackerid = {{"1", "You must call ZOLP to get a valid ID."}, {"", idprompt}};
const Steps tonodemessage = {{"\x10", nodeprompt}, {"2", "Message: "}, {"Hello th", "Hello th"}};

// The profit editor, field by field: Enter keeps each value.
const Steps toeditor = {{"M", "Percent ZOLP takes for $10 IDs (25 = 25%) : "}};
const Steps tocontinue = toeditor + Steps{{"\r", "for $25 IDs (25 = 25%) : "},
                                          {"\r", "for $15 IDs (25 = 25%) : "},
                                          {"\r", "Number of $10 IDs redeemed : "},
                                          {"\r", "Number of $25 IDs redeemed : "},
                                          {"\r", "Number of $15 IDs redeemed : "},
                                          {"\r", "Profit from $10 IDs:"},
                                          {"\r", "Profit from $25 IDs:"},
                                          {"\r", "Profit from $15 IDs:"},
                                          {"\r", "Continue? "}};
const Steps tolastuser = tocontinue + Steps{{"N", "Reset all $10 Last Redemption dates to current date"},
                                            {"N", "Last user to redeem a $10 ID: "}};
const Steps toeditorpause = tolastuser + Steps{{"\r", "Reset all $25 Last Redemption dates"},
                                               {"N", "Last user to redeem a $25 ID: "},
                                               {"\r", "Reset all $15 Last Redemption dates"},
                                               {"N", "Last user to redeem a $15 ID: "},
                                               {"\r", "Total number of $10 IDs redeemed"},
                                               {"\r", "Total number of $25 IDs redeemed"},
                                               {"\r", "Total number of $15 IDs redeemed"},
                                               {"\r", "Total Profits of all $10 IDs"},
                                               {"\r", "Total Profits of all $25 IDs"},
                                               {"\r", "Total Profits of all $15 IDs"},
                                               {"\r", hitakey}};

testing::AssertionResult subscriberlevel40(Bbs& bbs) { return bbs.writefile("door/testdrv.dat", "Go4It\r\n40\r\n"); }
testing::AssertionResult hadthedrive(Bbs& bbs) { return bbs.writefile("door/testdrv.dat", drivelist + "Jo Caller\r\n"); }
testing::AssertionResult longintro(Bbs& bbs) { return bbs.writefile("door/intro.zol", numberedlines("Intro")); }
testing::AssertionResult longvalidationlog(Bbs& bbs) {
    return bbs.writefile("door/zolp_log.txt", numberedlines("Validation"));
}
// A megabyte without a line end: no page pause, and far more than a pipe or a pty holds.
testing::AssertionResult hugebenefits(Bbs& bbs) { return bbs.writefile("door/benefits.zol", std::string(1 << 20, 'x')); }
testing::AssertionResult longactivitylog(Bbs& bbs) {
    return bbs.writefile("door/activity.log", numberedlines("Activity"));
}

using C = Caller;
using W = Way;
using O = Outcome;
constexpr bool pty = true, pipes = false;

// Every way at the menu prompt and at the ID prompt (SIGTERM on pipes as well there);
// each way only marks the line dropped and ends in the same carrier check, so elsewhere
// one or two ways a prompt. Stdin ends and the reader goes only on pipes; the pty hangs up only on a
// pty. The reader going is seen only when the door writes, so those rows type a key.
// The option prompt on pipes with stdin ending, SIGHUP and SIGTERM is in
// test_redeemfaults; here are its pty rows, a half-typed number and the reader going.
const Row rows[] = {
    // The redemption, before the ID is taken.
    {"MenuPromptStdinEnds", C::Plain, nullptr, {}, pipes, W::Stdin, "", O::Untouched},
    {"MenuPromptReaderGoes", C::Plain, nullptr, {}, pipes, W::Reader, "1", O::Untouched},
    {"MenuPromptHangup", C::Plain, nullptr, {}, pty, W::Hangup, "", O::Untouched},
    {"MenuPromptSighup", C::Plain, nullptr, {}, pty, W::Sighup, "", O::Untouched},
    {"MenuPromptSigterm", C::Plain, nullptr, {}, pty, W::Sigterm, "", O::Untouched},
    {"IdHalfTypedStdinEnds", C::Plain, nullptr, toid + Steps{{"10000", "10000"}}, pipes, W::Stdin, "", O::Untouched},
    {"IdHalfTypedReaderGoes", C::Plain, nullptr, toid + Steps{{"10000", "10000"}}, pipes, W::Reader, "0",
     O::Untouched},
    {"IdHalfTypedHangup", C::Plain, nullptr, toid + Steps{{"10000", "10000"}}, pty, W::Hangup, "", O::Untouched},
    {"IdHalfTypedSighup", C::Plain, nullptr, toid + Steps{{"10000", "10000"}}, pty, W::Sighup, "", O::Untouched},
    {"IdHalfTypedSigtermOnPipes", C::Plain, nullptr, toid + Steps{{"10000", "10000"}}, pipes, W::Sigterm, "",
     O::Untouched},
    {"ConfirmHangup", C::Plain, nullptr, toconfirm, pty, W::Hangup, "", O::Untouched},
    {"ConfirmSigterm", C::Plain, nullptr, toconfirm, pty, W::Sigterm, "", O::Untouched},
    {"InvalidIdPauseStdinEnds", C::Plain, nullptr, toinvalid, pipes, W::Stdin, "", O::NotValid},
    // After the mark: the ID stays taken and is recorded without an option, or the sale
    // finishes whole.
    {"OptionPromptHangup", C::Plain, nullptr, tooptions, pty, W::Hangup, "", O::NoOption},
    {"OptionPromptSigterm", C::Plain, nullptr, tooptions, pty, W::Sigterm, "", O::NoOption},
    {"OptionHalfTypedSighup", C::Plain, nullptr, tooptions + Steps{{"1", "1"}}, pty, W::Sighup, "", O::NoOption},
    {"OptionPromptReaderGoes", C::Plain, nullptr, tooptions, pipes, W::Reader, "1", O::NoOption},
    {"ThanksPauseSigterm", C::Plain, nullptr, tothanks, pty, W::Sigterm, "", O::Sold},
    {"ThankYouFilePauseStdinEnds", C::Plain, nullptr,
     tothanks + Steps{{"x", "Thank you for your order."}, {"", hitakey}}, pipes, W::Stdin, "", O::Sold},
    // Keys typed just before the line went are taken as typed: the option picked just
    // before the hang-up is sold. A hot key among them does not run on the dead line.
    {"OptionKeysAndSighupAtOnce", C::Plain, nullptr, tooptions, pty, W::Sighup, "1\r", O::Sold},
    {"OptionKeysAndSighupAtOnceOnPipes", C::Plain, nullptr, tooptions, pipes, W::Sighup, "1\r", O::Sold},
    {"OptionKeysThenStdinEnds", C::Plain, nullptr, tooptions, pipes, W::Stdin, "1\r", O::Sold},
    {"OptionKeysThenReaderGoes", C::Plain, nullptr, tooptions, pipes, W::KeysThenReader, "1\r", O::Sold},
    // The node list meets the closed pipe; the option's keys, read with its hot key, wait
    // in the door's buffer.
    {"OptionNodeListThenKeysReaderGoes", C::Plain, nullptr, tooptions, pipes, W::Reader, "\x15" "1\r", O::Sold},
    {"OptionNodeListKeyAndSighupAtOnce", C::Plain, nullptr, tooptions, pty, W::Sighup, "\x15" "1\r", O::Sold},
    {"ThanksPauseKeyAndSighupAtOnce", C::Plain, nullptr, tothanks, pty, W::Sighup, "x", O::Sold},
    {"ThankYouFilePauseKeyThenStdinEnds", C::Plain, nullptr,
     tothanks + Steps{{"x", "Thank you for your order."}, {"", hitakey}}, pipes, W::Stdin, "x", O::Sold},

    // The lock-out: a guesser is locked out whatever the line does once the ID is judged.
    {"HackerIdHalfTypedSighup", C::Hacker, nullptr, tohackerid + Steps{{"10000", "10000"}}, pty, W::Sighup, "",
     O::Untouched},
    {"HackerConfirmStdinEnds", C::Hacker, nullptr, tohackerid + Steps{{"1234567\r", confirm}}, pipes, W::Stdin, "",
     O::Untouched},
    {"HackerInvalidIdPauseSigterm", C::Hacker, nullptr, tohackerid + invalidid, pty, W::Sigterm, "", O::LockedOut},
    {"HackerInvalidIdPauseStdinEnds", C::Hacker, nullptr, tohackerid + invalidid, pipes, W::Stdin, "",
     O::LockedOut},
    {"LockedOutPauseHangup", C::Hacker, nullptr,
     tohackerid + invalidid + Steps{{"x", "Your account is on hold."}, {"", hitakey}}, pty, W::Hangup, "",
     O::LockedOut},
    {"HackerInvalidIdPauseKeyAndSighupAtOnce", C::Hacker, nullptr, tohackerid + invalidid, pty, W::Sighup, "x",
     O::LockedOut},
    {"LockedOutPauseKeyThenReaderGoes", C::Hacker, nullptr,
     tohackerid + invalidid + Steps{{"x", "Your account is on hold."}, {"", hitakey}}, pipes, W::KeysThenReader,
     "x", O::LockedOut},
    // A node message typed before the hang-up is not sent from the dead line.
    {"HackerInvalidIdPauseNodeMessageKeysAndSighup", C::Hacker, nullptr, tohackerid + invalidid, pty, W::Sighup,
     "\x10" "2Hello\r", O::LockedOut},

    // The test drive.
    {"DriveCodeHalfTypedSighup", C::Plain, nullptr, {{"T", codeprompt}, {"Go4", "Go4"}}, pty, W::Sighup, "",
     O::Untouched},
    {"DriveCodeHalfTypedStdinEnds", C::Plain, nullptr, {{"T", codeprompt}, {"Go4", "Go4"}}, pipes, W::Stdin, "",
     O::Untouched},
    {"DriveAlreadySubscriberPauseHangup", C::Plain, subscriberlevel40,
     {{"T", "You are already a subscribing user."}, {"", hitakey}}, pty, W::Hangup, "", O::Untouched},
    {"DriveHadItPauseSigterm", C::Plain, hadthedrive, {{"T", "You had your Test Drive."}, {"", hitakey}}, pipes,
     W::Sigterm, "", O::Untouched},
    {"DriveInvalidCodePauseStdinEnds", C::Plain, nullptr,
     {{"T", codeprompt}, {"Wrong\r", "You have entered an invalid Test Drive Code."}, {"", hitakey}}, pipes,
     W::Stdin, "", O::Untouched},
    {"DriveGrantedPauseSigterm", C::Plain, nullptr,
     {{"T", codeprompt}, {"Go4It\r", "Enjoy the drive."}, {"", hitakey}}, pty, W::Sigterm, "", O::TestDriven},

    // A node message half typed, the node list, at a prompt before and after the mark.
    {"NodeNumberPromptStdinEnds", C::Plain, nullptr, {{"\x10", nodeprompt}}, pipes, W::Stdin, "", O::Untouched},
    {"NodeMessageHalfTypedHangup", C::Plain, nullptr, tonodemessage, pty, W::Hangup, "", O::Untouched},
    {"NodeMessageHalfTypedSigterm", C::Plain, nullptr, tonodemessage, pty, W::Sigterm, "", O::Untouched},
    {"NodeMessageAtOptionPromptSighup", C::Plain, nullptr, tooptions + tonodemessage, pty, W::Sighup, "",
     O::NoOption},
    {"NodeListReaderGoes", C::Plain, nullptr, {}, pipes, W::Reader, "\x15", O::Untouched},
    {"NodeListAtOptionPromptReaderGoes", C::Plain, nullptr, tooptions, pipes, W::Reader, "\x15", O::NoOption},

    // The information screens in the middle of a page.
    {"BenefitsPageSighup", C::Plain, nullptr, {{"B", "Benefit 010"}, {"", hitakey}}, pty, W::Sighup, "",
     O::Untouched},
    {"IntroPageStdinEnds", C::Plain, longintro, {{"D", "Intro 010"}, {"", hitakey}}, pipes, W::Stdin, "",
     O::Untouched},
    // A screen that nobody reads: the door sits in a write when a signal comes. (The
    // reader going there is no row: the harness reads what is waiting before it closes
    // the pipe, which lets the door write the whole screen first and wait at the pause.)
    {"BlockedScreenSigtermOnPipes", C::Plain, hugebenefits, {{"B", std::string(4096, 'x')}}, pipes, W::Sigterm, "",
     O::Untouched, 200},
    {"BlockedScreenSighup", C::Plain, hugebenefits, {{"B", std::string(4096, 'x')}}, pty, W::Sighup, "",
     O::Untouched, 200},
    {"SpecialsPageHangup", C::Plain, nullptr, {{"S", "Special 010"}, {"", hitakey}}, pty, W::Hangup, "",
     O::Untouched},

    // The sysop's tools.
    {"ImportPathHalfTypedSighup", C::Sysop, nullptr, {{",", "containing $10 codes:"}, {"/tmp/sid", "SID"}}, pty,
     W::Sighup, "", O::Untouched},
    {"ImportAltPathHalfTypedStdinEnds", C::Sysop, nullptr, {{"/", "containing $15 codes:"}, {"sid0", "SID0"}},
     pipes, W::Stdin, "", O::Untouched},
    {"StockCountPauseSigterm", C::Sysop, nullptr, {{"[", "VALID UNUSED $10 account id numbers left!"}, {"", hitakey}},
     pipes, W::Sigterm, "", O::Untouched},
    {"StockCountAltPauseHangup", C::Sysop, nullptr,
     {{"\\", "VALID UNUSED $15 account id numbers left!"}, {"", hitakey}}, pty, W::Hangup, "", O::Untouched},
    {"ReportMonthPromptSigterm", C::Sysop, nullptr, {{"P", "(Q)uit"}}, pty, W::Sigterm, "", O::Untouched},
    {"ReportTotalsPauseStdinEnds", C::Sysop, nullptr, {{"P", "(Q)uit"}, {"Q", "not each month."}, {"", hitakey}},
     pipes, W::Stdin, "", O::Untouched},
    {"EditorFieldHalfTypedSighup", C::Sysop, nullptr, toeditor + Steps{{"\x18" "3", " \b3"}}, pty, W::Sighup, "",
     O::Untouched},
    {"EditorContinueStdinEnds", C::Sysop, nullptr, tocontinue, pipes, W::Stdin, "", O::Untouched},
    {"EditorNameHalfTypedSigterm", C::Sysop, nullptr, tolastuser + Steps{{"\x18Half Na", "Half Na"}}, pipes,
     W::Sigterm, "", O::Untouched},
    // The figures are written after this pause: a line that goes at it leaves the file
    // as it was.
    {"EditorLastPauseHangup", C::Sysop, nullptr, toeditorpause, pty, W::Hangup, "", O::Untouched},
    {"CreateFirstConfirmStdinEnds", C::Sysop, nullptr, {{"C", "Continue? (y/N) ? "}}, pipes, W::Stdin, "",
     O::Untouched},
    {"CreateSecondConfirmSighup", C::Sysop, nullptr,
     {{"C", "Continue? (y/N) ? "}, {"Y", "restart your profit2.dat file? (y/N) ? "}}, pty, W::Sighup, "",
     O::Untouched},
    {"CreatedThenEditorSigterm", C::Sysop, nullptr,
     {{"C", "Continue? (y/N) ? "}, {"Y", "restart your profit2.dat file? (y/N) ? "},
      {"Y", "Percent ZOLP takes for $10 IDs (25 = 25%) : "}},
     pty, W::Sigterm, "", O::FreshProfit},
    {"DeleteActivityLogConfirmSighup", C::Sysop, nullptr, {{"Z", "Delete Activity Log File (Y/n) ? "}}, pty,
     W::Sighup, "", O::Untouched},
    {"ValidationLogPageHangup", C::Sysop, longvalidationlog, {{"L", "Validation 010"}, {"", hitakey}}, pty,
     W::Hangup, "", O::Untouched},
    {"ActivityLogPageSigterm", C::Sysop, longactivitylog, {{"A", "Activity 010"}, {"", hitakey}}, pipes,
     W::Sigterm, "", O::Untouched},
};

INSTANTIATE_TEST_SUITE_P(AtEveryPrompt, E2eLineGoes, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
