// activity.log and zolp_log.txt, the open-failure report, kivado.cfg at start-up, and
// the date texts the logs and the prompt use.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

#include "bbs/calldata.h"
#include "door/config.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "fakeplatform.h"
#include "testfiles.h"
#include "platform/syscalls.h"

namespace fs = std::filesystem;

namespace {

// Exercises the two log writers, the start-up config reader and the date and text helpers on a
// fake platform, with a new scratch directory for each test. Typed keys are queued first, the call
// then goes through runs(), which gives -1 when the door carries on and the exit code when it
// ends, and the result is checked on the captured screen text and the files on disk. Failure
// reports also land in data/MSGS/0001.msg, so that directory has to exist before a failure is
// provoked.
class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories("data/MSGS");
        // The backslash form is deliberate: the reports are read back from data/MSGS, so the door
        // has to turn this separator into the host's.
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(Logs, ActivityEntriesAreWrittenUnchanged) {
    // The "% s" would be eaten if the entry were used as a printf format. The leading character
    // must survive too, and the second entry shows that the log is appended to.
    logactivity("! 100% sure\n");
    logactivity("D second\n");
    EXPECT_EQ(slurp("activity.log"), "\x01N\x01G! 100% sure\r\n\x01N\x01G" "D second\r\n");
    // This log gets no colour codes in front of the line; only the line end changes to CR LF.
    logvalidation("&[NOT VALID] 50%\n");
    EXPECT_EQ(slurp("zolp_log.txt"), "&[NOT VALID] 50%\r\n");
    EXPECT_EQ(takeout(), "");
}

TEST_F(Logs, NologAndNosysopSilenceTheActivityLogOnly) {
    struct Case {
        bool nolog, nosysop;
        uint8_t level;
        bool written;
    };
    // nolog silences callers of every level, nosysop only those from 90 up, so 89 and 90 mark the
    // boundary.
    const Case cases[] = {
        {true, false, 10, false}, {false, true, 90, false}, {false, true, 89, true},
        {false, true, 200, true},  // 200 as a signed byte is below 90
        {false, false, 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nolog) + std::to_string(c.nosysop) + " level " + std::to_string(c.level));
        // Both logs append, so leftovers from the previous case would make the existence check and
        // the one-line comparison meaningless.
        fs::remove("activity.log");
        fs::remove("zolp_log.txt");
        door.nolog = c.nolog;
        door.nosysop = c.nosysop;
        cd.seclevel = c.level;
        logactivity("x\n");
        logvalidation("v\n");
        EXPECT_EQ(fs::exists("activity.log"), c.written);
        EXPECT_EQ(slurp("zolp_log.txt"), "v\r\n");
    }
}

TEST_F(Logs, UnwritableActivityLogIsReportedAndTheDoorGoesOn) {
    fs::create_directory("activity.log");  // a name that cannot be opened as a file
    // Answers the "[Hit a key]" pause that follows the report.
    keys("x");
    EXPECT_EQ(runs([] { logactivity("! entry\n"); }), -1);
    std::string out = takeout();
    EXPECT_NE(out.find("\x1b[1m\x1b[31mCan't ntopen activity.log. Aborting.\x1b[0m\r\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Hit a key] "), std::string::npos);
    std::string msg = slurp("data/MSGS/0001.msg");
    // rfind with position 0 is a prefix test. The time of day after it is left unchecked, and the
    // last 9 characters (year, newline, colour code, CR LF) are compared separately.
    EXPECT_EQ(msg.rfind("\x01H\x01RCouldn't ntopen activity.log. Jane Caller was on Mon Jan  2 ", 0), 0u) << msg;
    EXPECT_EQ(msg.substr(msg.size() - 9), "1995\n\x01N\r\n");
}

// Takes the place of the open call and refuses only write access to .log paths, so the sysop
// message can still be created through the real call. The access mode is masked out first because
// O_RDONLY is 0 and cannot be tested as a bit.
int readonlydir(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, ".log") && (flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;  // what a directory without write permission gives a non-root door
        return -1;
    }
    return realsys.open(path, flags, mode);
}

TEST_F(Logs, LogDirectoryWithoutWritePermission) {
    sys.open = readonlydir;
    keys("x");
    EXPECT_EQ(runs([] { logactivity("! entry\n"); }), -1);
    std::string out = takeout();
    // Refused at once, not retried as if another node held it.
    EXPECT_EQ(out.find("ACCESS DENIED"), std::string::npos);
    EXPECT_NE(out.find("Can't ntopen activity.log. Aborting."), std::string::npos) << out;
    EXPECT_NE(slurp("data/MSGS/0001.msg").find("Couldn't ntopen activity.log."), std::string::npos);
}

TEST_F(Logs, UnwritableValidationLogReturnsFalse) {
    fs::create_directory("zolp_log.txt");
    keys("x");
    // Starts as true so that the false below can only come from the call.
    bool ok = true;
    EXPECT_EQ(runs([&] { ok = logvalidation("$ line\n"); }), -1);
    EXPECT_FALSE(ok);
    EXPECT_NE(takeout().find("Can't ntopen zolp_log.txt. Aborting."), std::string::npos);
}

TEST_F(Logs, FailedWriteIsReportedLikeAFailedOpen) {
    // A full disk after the open: the first write, or the entry after the colour codes.
    struct Case {
        const char* name;
        int pass;  // writes to the log that still go through
    };
    // logactivity writes the colour codes and the entry separately: 0 fails on the codes, 1 lets
    // them through and fails on the entry.
    const Case cases[] = {{"activity.log", 0}, {"activity.log", 1}, {"zolp_log.txt", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.pass));
        // Emptied for each case, so that 0001.msg is this case's report and not one left by the
        // case before.
        fs::remove_all("data/MSGS");
        fs::create_directories("data/MSGS");
        failwritesto(c.name, c.pass);
        keys("x");
        bool ok = true;
        bool validation = std::strcmp(c.name, "zolp_log.txt") == 0;
        EXPECT_EQ(runs([&] {
                      if (validation) {
                          ok = logvalidation("$ line\n");
                      } else {
                          logactivity("! entry\n");
                      }
                  }),
                  -1);
        // Exactly one refusal means that writing stops at the first failure; with pass 0 the entry
        // is not attempted after the colour codes fail.
        EXPECT_EQ(failwrites.refused, 1);
        if (validation) {
            EXPECT_FALSE(ok);
        }
        std::string out = takeout();
        EXPECT_NE(out.find("\x1b[1m\x1b[31mCan't write " + std::string(c.name) + ". Aborting.\x1b[0m\r\r\n"),
                  std::string::npos) << out;
        EXPECT_NE(out.find("[Hit a key] "), std::string::npos);
        EXPECT_NE(slurp("data/MSGS/0001.msg").find("Couldn't write " + std::string(c.name) + ". Jane Caller was on "),
                  std::string::npos);
        // The log was let go: another node gets it at once.
        int fd = fileopen(c.name, FA_RDWR, Share::DenyAll, nullptr);
        EXPECT_GE(fd, 0);
        fileclose(fd);
        // Puts back the saved write function before the next case sets up its own failure.
        sys.write = failwrites.next;
    }
}

int refuseopen(const char* path, int flags, mode_t mode) {
    if (std::strcmp(path, "kivado.cfg") == 0) {
        errno = EACCES;
        return -1;
    }
    return realsys.open(path, flags, mode);
}

// Without kivado.cfg the door serves nobody: the sysop's line, naming the directory the
// door looked in, goes to stderr before the screen says a word of it (the open's own
// access-denied line included); the screen's text then starts on a fresh line, the
// report and its pause follow, and the door ends.
TEST_F(Logs, ConfigThatCannotBeReadEndsTheDoorAfterTheReport) {
    struct Case {
        const char* name;
        bool held;       // another open file description holds it for writing
        bool refused;    // the open is refused (EACCES): a file the door may not read
        const char* lead;  // the line up to the directory the door runs in, then the rest
        const char* tail;
        const char* openline;  // on the screen between the fresh line and the report
    };
    const Case cases[] = {
        {"missing", false, false, "kivado.cfg not found in ",
         ": put the door's configuration there, or set the door's Start-up Directory to its folder\n", ""},
        {"held through the retries", true, false, "kivado.cfg in ",
         " was held by another program through every retry: close what holds it\n",
         "\a\r\r\nNTOPEN: ACCESS DENIED\r\r\n\a"},
        {"not to be read", false, true, "kivado.cfg in ",
         " cannot be read: it must be a file the BBS's user may read\n", ""},
    };
    const std::string dir = fs::current_path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
        fs::remove("kivado.cfg");
        fs::remove("data/MSGS/0001.msg");
        int fd = -1;
        if (c.held) {
            std::ofstream("kivado.cfg") << "cfg\n";
            // Another open file description holding the lock conflicts like another
            // node; the fake clock makes the retries' waits instant.
            fd = open("kivado.cfg", O_RDWR);
            ASSERT_TRUE(holdfile(fd, Hold::Writer));
        }
        if (c.refused) sys.open = refuseopen;
        keys("x");
        EXPECT_EQ(runs([] { loadconfig(); }), 0);
        EXPECT_EQ(fake.err, c.lead + dir + c.tail);
        EXPECT_EQ(fake.outbeforeerr, 0u);
        std::string out = takeout();
        std::string report =
            std::string("\r\n") + c.openline + "\x1b[1m\x1b[31mCan't ntopen kivado.cfg. Aborting.\x1b[0m\r\r\n";
        EXPECT_EQ(out.find(report), 0u) << out;
        EXPECT_NE(out.find("[Hit a key] "), std::string::npos);
        EXPECT_NE(slurp("data/MSGS/0001.msg").find("Couldn't ntopen kivado.cfg. Jane Caller was on "), std::string::npos);
        EXPECT_FALSE(fs::exists("activity.log"));
        if (fd >= 0) close(fd);
        sys.open = realsys.open;
    }
}

TEST_F(Logs, ConfigOfAnyContentPasses) {
    std::string binary;
    // 37 is odd, so the products run through all 256 byte values, 16 times each in 4096 bytes,
    // zero bytes and line ends included.
    for (int i = 0; i < 4096; i++) binary += static_cast<char>(i * 37 % 256);
    // Covers an empty file, a last line without a line end, a first line of 5000 characters and
    // raw bytes.
    const std::string contents[] = {"", "one line", std::string(5000, 'x') + "\r\n2\r\n", binary};
    for (const auto& c : contents) {
        SCOPED_TRACE(c.size());
        std::ofstream("kivado.cfg", std::ios::binary) << c;
        EXPECT_EQ(runs([] { loadconfig(); }), -1);
        EXPECT_EQ(takeout(), "");
    }
}

TEST_F(Logs, DateTexts) {
    // The fake clock starts on Monday 2 January 1995, UTC.
    EXPECT_STREQ(datetext(1), "Mon");
    EXPECT_STREQ(datetext(2), "Jan");
    EXPECT_STREQ(datetext(3), "2");
    EXPECT_STREQ(datetext(4), "1995");
    // A field number outside 1 to 4 falls back to the weekday.
    EXPECT_STREQ(datetext(9), "Mon");
    // Eight characters of mm/dd/yy and the terminating zero.
    char buf[9];
    struct Case {
        uint32_t t;
        const char* text;
    };
    // Zero means no date and gives 00/00/00, not 01/01/70. 946684799 is the last second of 1999 in
    // UTC, and 1104537600 shows that 2005 keeps its leading zero as 05.
    const Case cases[] = {{789048000, "01/02/95"}, {1104537600, "01/01/05"}, {0, "00/00/00"}, {946684799, "12/31/99"}};
    for (const Case& c : cases) EXPECT_STREQ(shortdate(c.t, buf), c.text) << c.t;
}

TEST_F(Logs, TextHelpers) {
    // An array, not a literal pointer, because the helpers edit the text in place. Everything from
    // the first newline on is dropped.
    char a[] = "line\nrest";
    cutlineend(a);
    EXPECT_STREQ(a, "line");
    char b[] = "hELLO wORLD";
    capitalize(b);
    // Only the first letter of the whole text is raised; the second word becomes lower case.
    EXPECT_STREQ(b, "Hello world");
}

}  // namespace
