// Opening shared files while other processes hold them: the retries of nopen and
// ntopen against a real second process holding a lock, their exact counts with the lock
// call scripted, and waitms's tick arithmetic; the table of shared files open and the
// waits for a key that must find none of them held.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "bbs/nopen.h"
#include "bbs/users.h"
#include "door/config.h"
#include "door/doorstate.h"
#include "door/logs.h"
#include "redeem/hacker.h"
#include "redeem/options.h"
#include "redeem/specials.h"
#include "redeem/testdrive.h"
#include "sysop/profitfile.h"
#include "sysop/report.h"
#include "fakeplatform.h"
#include "platform/breaksignal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "term/output.h"
#include "platform/syscalls.h"
#include "term/display.h"
#include "testfiles.h"

namespace {

// A second process that holds path as a reader or a writer for ms milliseconds. The
// constructor returns once the lock is taken.
struct Holder {
    pid_t pid = -1;
    Holder(const char* path, Hold kind, int ms) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            int fd = open(path, O_RDWR);
            if (fd < 0 || !holdfile(fd, kind)) _exit(1);
            char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(1);
            usleep(static_cast<useconds_t>(ms) * 1000);
            _exit(0);
        }
        char c;
        close(ready[1]);
        EXPECT_EQ(read(ready[0], &c, 1), 1) << "holder did not take its lock";
        close(ready[0]);
    }
    ~Holder() {
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Captured output, but the real clock: the retries must wait real time for a real
// process to let go.
class SharedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        sys.time = realsys.time;
        sys.clock_gettime = realsys.clock_gettime;
        sys.poll = realsys.poll;
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream("shared.dat") << "data";
    }
    void TearDown() override { fakeremove(); }
};

struct Opener {
    const char* name;
    int (*open)(const char*, unsigned);
    const char* collision;
    const char* denied;
    const char* who;
};

const Opener openers[] = {
    {"nopen", [](const char* p, unsigned a) { return nopen(p, a); },
     "\r\r\nNOPEN COLLISION - File: shared.dat Count: (\\d+)\r\r\n", "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a",
     "NOPEN"},
    {"ntopen", [](const char* p, unsigned a) { return ntopen(p, a); },
     "\r\r\nNTOPEN COLLISION - File: shared.dat Count: (\\d+)\r\r\n", "\a\r\r\nNTOPEN: ACCESS DENIED\r\r\n\a",
     "NTOPEN"},
};

// The lock calls of the table, watched and scripted: the first `refuse` attempts to
// take a lock are refused as if another node held the file, the rest go to the real
// call. The tick of each attempt is kept and every refusal counted, scripted or real.
// Both lock entries are covered, so the counts hold whichever call the door locks with.
struct LockLog {
    int refuse = 0;
    int err = EWOULDBLOCK;  // the errno of a scripted refusal
    int refused = 0;
    std::vector<uint32_t> ticks;  // tickcount() at each attempt
    bool wholeonly = false;       // script only whole-file locks, not NODE.DAB's records
};
LockLog locks;

bool scriptrefuses() {
    locks.ticks.push_back(tickcount());
    if (static_cast<int>(locks.ticks.size()) > locks.refuse) return false;
    locks.refused++;
    errno = locks.err;
    return true;
}

int countrefusal(int r) {
    if (r != 0 && (errno == EWOULDBLOCK || errno == EACCES)) locks.refused++;
    return r;
}

int scriptedfcntl(int fd, int cmd, struct flock* lk) {
    bool take = (cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) &&
                lk->l_type != F_UNLCK && (!locks.wholeonly || lk->l_len == 0);
    if (!take) return realsys.fcntl_lock(fd, cmd, lk);
    return scriptrefuses() ? -1 : countrefusal(realsys.fcntl_lock(fd, cmd, lk));
}

void scriptlocks(int refuse, int err = EWOULDBLOCK) {
    locks = LockLog{};
    locks.refuse = refuse;
    locks.err = err;
    sys.fcntl_lock = scriptedfcntl;
}

TEST_F(SharedFiles, HolderForASecondIsWaitedOut) {
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        Holder h("shared.dat", Hold::Writer, 1000);
        auto start = std::chrono::steady_clock::now();
        int fd = o.open("shared.dat", FA_READ);
        double took = seconds(start);
        EXPECT_GE(fd, 0);
        fileclose(fd);
        EXPECT_GT(took, 0.8);
        EXPECT_LT(took, 1.9);
        std::smatch m;
        std::string out = takeout();
        ASSERT_TRUE(std::regex_search(out, m, std::regex(o.collision))) << out;
        int count = std::stoi(m[1]);
        EXPECT_GT(count, 25);
        EXPECT_LE(count, 50);
    }
}

TEST_F(SharedFiles, HolderForFiveSecondsIsRefusedAfterTwo) {
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        Holder h("shared.dat", Hold::Writer, 5000);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(o.open("shared.dat", FA_RDWR), -1);
        double took = seconds(start);
        EXPECT_GT(took, 1.8);
        EXPECT_LT(took, 3.0);
        EXPECT_EQ(takeout(), o.denied);
        kill(h.pid, SIGKILL);
    }
}

TEST_F(SharedFiles, ReadersShareAndAWriterWaits) {
    Holder h("shared.dat", Hold::Reader, 600);
    auto start = std::chrono::steady_clock::now();
    scriptlocks(0);
    int fd = nopen("shared.dat", FA_READ);
    EXPECT_GE(fd, 0);
    fileclose(fd);
    EXPECT_EQ(locks.refused, 0);
    EXPECT_EQ(takeout(), "");  // no collision: the reader got in at once
    // A writer must wait for the reader to finish: refused by the eleven attempts made
    // at once, it gets in only once the holder has let go. 600 ms is fewer than 26
    // refusals (ten at once, then 50 ms waits), so it too opens without a word.
    scriptlocks(0);
    fd = ntopen("shared.dat", NT_RDWR);
    double took = seconds(start);
    EXPECT_GE(fd, 0);
    fileclose(fd);
    EXPECT_GT(locks.refused, 10);
    EXPECT_GT(took, 0.45);
    EXPECT_EQ(takeout(), "");
}

// The BBS holds a caller's message file deny-all while it shows and empties it: the
// door's append waits for it, and when it is never let go, nothing is written past it.
TEST_F(SharedFiles, MessageFileTheBbsHoldsIsWaitedForAndNeverWrittenPast) {
    std::filesystem::create_directories("data/msgs");
    cd.datadir.set("data/");
    struct Case {
        int holdms;
        std::string after;   // the file afterwards
        std::string screen;  // what the door says
    };
    const Case cases[] = {
        {400, "shown\r\nnew\r\n", ""},
        {5000, "shown\r\n",
         "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a\aError opening/creating data/msgs\\0001.msg for creat/append access\r\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdms);
        spit("data/msgs/0001.msg", "shown\r\n");
        Holder h("data/msgs/0001.msg", Hold::Writer, c.holdms);
        auto start = std::chrono::steady_clock::now();
        putusermsg(1, "new\r\n");
        EXPECT_GT(seconds(start), 0.3);
        if (c.holdms > 1000) kill(h.pid, SIGKILL);
        EXPECT_EQ(slurp("data/msgs/0001.msg"), c.after);
        EXPECT_EQ(takeout(), c.screen);
    }
}

int opencalls = 0;
int countingopen(const char* path, int flags, mode_t mode) {
    opencalls++;
    return realsys.open(path, flags, mode);
}

TEST_F(SharedFiles, MissingFileFailsAtOnceWithoutAWord) {
    sys.open = countingopen;
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        opencalls = 0;
        EXPECT_EQ(o.open("missing.dat", FA_READ), -1);
        EXPECT_EQ(opencalls, 1);
        EXPECT_EQ(takeout(), "");
    }
}

TEST_F(SharedFiles, TruncatingOpenNeverCutsAHeldFile) {
    {
        Holder h("shared.dat", Hold::Writer, 5000);
        EXPECT_EQ(nopen("shared.dat", FA_RDWR | FA_CREATE | FA_TRUNC), -1);
        kill(h.pid, SIGKILL);
    }
    std::ifstream in("shared.dat");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "data");
}

// The retries on the fake clock, with the lock call scripted: exact counts, and waits
// that take no real time.
class Retries : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        spit("shared.dat", "data");
    }
    void TearDown() override { fakeremove(); }
};

TEST_F(Retries, RefusalsGiveTheCollisionLineThenAccessDenied) {
    struct Case {
        int refusals;
        bool opens, collision;
    };
    const Case cases[] = {{0, true, false},   {10, true, false}, {20, true, false},
                          {25, true, false},  {26, true, true},  {30, true, true},
                          {50, true, true},   {51, false, false}, {80, false, false}};
    for (const Opener& o : openers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + " refused " + std::to_string(c.refusals));
            scriptlocks(c.refusals);
            int fd = o.open("shared.dat", FA_RDWR);
            EXPECT_EQ(fd >= 0, c.opens);
            fileclose(fd);
            // The first attempt and ten retries at once, then one tick between retries.
            size_t attempts = static_cast<size_t>(std::min(c.refusals + 1, 51));
            ASSERT_EQ(locks.ticks.size(), attempts);
            for (size_t i = 0; i < attempts; i++) {
                EXPECT_EQ(static_cast<int64_t>(locks.ticks[i]) - locks.ticks[0],
                          std::max<int64_t>(0, static_cast<int64_t>(i) - 10)) << "attempt " << i + 1;
            }
            std::string want;
            if (c.collision) {
                want = "\r\r\n" + std::string(o.who) + " COLLISION - File: shared.dat Count: " +
                       std::to_string(c.refusals) + "\r\r\n";
            }
            if (!c.opens) want = o.denied;
            EXPECT_EQ(takeout(), want);
        }
    }
}

// The collision line of an open that got its file is said once the file is let go,
// however that happens; an option file, which may stay open while the caller picks,
// says it at once. A failed open has nothing held and says its line at once as well.
TEST_F(Retries, TheCollisionLineWaitsForTheFileToBeLetGo) {
    spit("10$code.cfg", "x");
    enum class Release { Close, CloseOk, Editor };
    struct Case {
        const char* name;
        const char* path;
        unsigned access;
        Release release;
        bool atonce;  // said before the release
    };
    const Case cases[] = {
        {"fileclose", "shared.dat", FA_RDWR, Release::Close, false},
        {"filecloseok", "shared.dat", FA_READ, Release::CloseOk, false},
        {"kept by the profit editor", "shared.dat", FA_RDWR, Release::Editor, false},
        {"an option file read", "10$code.cfg", FA_READ, Release::Close, true},
    };
    for (const Opener& o : openers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(o.name) + " " + c.name);
            scriptlocks(30);
            int fd = o.open(c.path, c.access);
            ASSERT_GE(fd, 0);
            std::string line = "\r\r\n" + std::string(o.who) + " COLLISION - File: " + c.path + " Count: 30\r\r\n";
            EXPECT_EQ(takeout(), c.atonce ? line : "");
            switch (c.release) {
                case Release::Close: fileclose(fd); break;
                case Release::CloseOk: EXPECT_TRUE(filecloseok(fd)); break;
                case Release::Editor:
                    // The editor keeps the file across its prompts: its mark is the moment.
                    holdacrosswaits(fd, HoldReason::ProfitEditor);
                    EXPECT_EQ(takeout(), line);
                    fileclose(fd);
                    line.clear();  // said once only
                    break;
            }
            EXPECT_EQ(takeout(), c.atonce ? "" : line);
        }
        // The descriptor's number given out again by a later open carries no old line.
        scriptlocks(0);
        int fd = o.open("shared.dat", FA_READ);
        fileclose(fd);
        EXPECT_EQ(takeout(), "");
    }
}

// The lock call refuses with EAGAIN or EACCES, depending on the system: both are a
// node holding the file, retried alike.
TEST_F(Retries, EaccesIsRetriedLikeEagain) {
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        scriptlocks(30, EACCES);
        int fd = o.open("shared.dat", FA_RDWR);
        EXPECT_GE(fd, 0);
        fileclose(fd);
        EXPECT_EQ(locks.ticks.size(), 31u);
        EXPECT_EQ(takeout(), "\r\r\n" + std::string(o.who) + " COLLISION - File: shared.dat Count: 30\r\r\n");
    }
}

TEST_F(Retries, EveryAccessButReadOnlyIsRefusedWhileAReaderHolds) {
    struct Case {
        const char* name;
        int (*open)();
        const char* denied;
    };
    const Case cases[] = {
        {"ntopen append", [] { return ntopen("shared.dat", NT_APPEND); },
         "\a\r\r\nNTOPEN: ACCESS DENIED\r\r\n\a"},
        {"nopen create and truncate", [] { return nopen("shared.dat", FA_RDWR | FA_CREATE | FA_TRUNC); },
         "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a"},
    };
    Holder h("shared.dat", Hold::Reader, 10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptlocks(0);
        EXPECT_EQ(c.open(), -1);
        EXPECT_EQ(locks.refused, 51);  // every attempt refused by the holder itself
        EXPECT_EQ(takeout(), c.denied);
        EXPECT_EQ(slurp("shared.dat"), "data");
    }
    kill(h.pid, SIGKILL);
}

// waitms on the fake clock: its sleeps move fake time, so the figures are exact.
class WaitMs : public ::testing::Test {
protected:
    void SetUp() override { fakeinstall(); }
    void TearDown() override { fakeremove(); }
    // How long waitms(ms) took, counted in ticks of 54.925 ms from the tick it
    // started in.
    int64_t tookms(uint16_t ms) {
        int64_t start = fake.nowms;
        waitms(ms);
        return fake.nowms - start;
    }
};

TEST_F(WaitMs, EndsAfterTheTicksItsArithmeticGives) {
    // Start each wait right at a tick boundary, so N + 1 ticks is about (N + 1) * 55 ms.
    struct Case {
        uint16_t ms;
        int ticks;  // N + 1
    };
    const Case cases[] = {{0, 1},   {50, 1},   {64, 1},      {65, 2},      {110, 2},
                          {119, 2}, {120, 3}, {550, 10}, {30000, 546}, {60000, 546}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        uint32_t before = tickcount();
        while (tickcount() == before) fake.nowms++;  // now within 1 ms after a tick starts
        int64_t took = tookms(c.ms);
        // Every one of its ticks in full (the start lies up to 1 ms into the first),
        // and no more than one 10 ms sleep past the last.
        EXPECT_GT(static_cast<double>(took), c.ticks * 54.925 - 1);
        EXPECT_LE(took, static_cast<int64_t>(c.ticks * 54.925) + 11);
    }
}

TEST_F(WaitMs, MidnightIsNotCounted) {
    // 60 ms before local midnight (UTC in the tests): the tick across midnight resets
    // the reading, and the wait still ends after its ticks, not a day later.
    fake.epoch = 789091200 - 1;  // Tue 3 Jan 1995 00:00:00 UTC, less a second
    fake.nowms = 940;
    int64_t took = tookms(120);
    EXPECT_GT(took, 100);
    EXPECT_LT(took, 400);
}

int pollcalls = 0;
int breakingpoll(struct pollfd*, nfds_t, int timeout) {
    if (++pollcalls == 3) raise(SIGINT);
    fake.nowms += timeout;
    return 0;
}

TEST_F(WaitMs, BreakEndsTheWaitAndReachesTheDoor) {
    installbreak(onbreak);
    sys.poll = breakingpoll;
    pollcalls = 0;
    cd.aborted = 0;
    int64_t took = tookms(30000);
    EXPECT_LT(took, 100);
    EXPECT_EQ(cd.aborted, 1);
    signal(SIGINT, SIG_DFL);
}


// The table of shared files open, and the check every wait for a key makes against it,
// on the fake clock.
class HeldAtWaits : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        scratchdir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A road of an earlier test that ended the door half-way leaves its files open.
        HeldFile left[256];
        int n = heldfiles(left, 256);
        for (int i = 0; i < n && i < 256; i++) fileclose(left[i].fd);
        ASSERT_EQ(heldfiles(nullptr, 0), 0);
        std::filesystem::create_directories("data/MSGS");
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
    }
    void TearDown() override { fakeremove(); }
    // The waits that found a file held while f ran; f answers one pause with a key.
    template <typename F>
    long heldwaits(F f) {
        long before = heldatwaits();
        keys("x");
        EXPECT_EQ(runs(f), -1);
        EXPECT_TRUE(fake.keys.empty()) << "the road never waited for its key";
        return heldatwaits() - before;
    }
};

const HeldFile* findheld(int fd, HeldFile (&all)[16]) {
    int n = heldfiles(all, 16);
    for (int i = 0; i < n && i < 16; i++)
        if (all[i].fd == fd) return &all[i];
    return nullptr;
}

TEST_F(HeldAtWaits, EverySharedOpenIsInTheTableUntilItsClose) {
    std::filesystem::create_directories("sub");
    for (const char* f : {"plain.dat", "10$code.cfg", "sub/XX$code.cfg", "kivado.cfg", "10$code.dat"}) spit(f, "x");
    struct Case {
        const char* path;
        unsigned access;
        Share share;
        bool listed;
        HoldReason reason;
    };
    const Case cases[] = {
        {"plain.dat", FA_READ, Share::DenyWrite, true, HoldReason::None},
        {"plain.dat", FA_RDWR, Share::DenyAll, true, HoldReason::None},
        {"plain.dat", FA_RDWR, Share::DenyNone, false, HoldReason::None},  // NODE.DAB's way
        {"10$code.cfg", FA_READ, Share::DenyWrite, true, HoldReason::OptionFile},
        {"sub\\xx$CODE.cfg", FA_READ, Share::DenyWrite, true, HoldReason::OptionFile},
        {"kivado.cfg", FA_READ, Share::DenyWrite, true, HoldReason::OptionFile},
        {"10$code.cfg", FA_RDWR, Share::DenyAll, true, HoldReason::None},  // a writer would refuse readers
        {"10$code.dat", FA_READ, Share::DenyWrite, true, HoldReason::None},
    };
    for (bool checked : {false, true}) {  // closed by fileclose, then by filecloseok
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (checked ? " filecloseok" : " fileclose"));
            int fd = fileopen(c.path, c.access, c.share, nullptr);
            ASSERT_GE(fd, 0);
            HeldFile all[16];
            const HeldFile* h = findheld(fd, all);
            EXPECT_EQ(h != nullptr, c.listed);
            if (h) {
                EXPECT_EQ(h->share, c.share);
                EXPECT_EQ(h->reason, c.reason);
                EXPECT_STREQ(h->path, c.path);
            }
            if (checked) {
                EXPECT_TRUE(filecloseok(fd));
            } else {
                fileclose(fd);
            }
            EXPECT_EQ(heldfiles(nullptr, 0), 0);
        }
    }
    // An open refused by another holder leaves nothing in the table.
    int other = open("plain.dat", O_RDWR);
    ASSERT_TRUE(holdfile(other, Hold::Writer));
    EXPECT_EQ(fileopen("plain.dat", FA_READ, Share::DenyWrite, nullptr), -1);
    EXPECT_EQ(heldfiles(nullptr, 0), 0);
    close(other);
}

TEST_F(HeldAtWaits, AWaitFindsEveryHoldButTheAllowedOnes) {
    for (const char* f : {"plain.dat", "10$code.cfg", "profit2.dat"}) spit(f, "x");
    struct Case {
        const char* name;
        const char* path;  // nullptr: nothing open
        unsigned access;
        Share share;
        HoldReason mark;  // given with holdacrosswaits when not None
        long found;
    };
    const Case cases[] = {
        {"nothing open", nullptr, 0, Share::DenyNone, HoldReason::None, 0},
        {"a reader", "plain.dat", FA_READ, Share::DenyWrite, HoldReason::None, 1},
        {"a writer", "plain.dat", FA_RDWR, Share::DenyAll, HoldReason::None, 1},
        {"deny-none", "plain.dat", FA_RDWR, Share::DenyNone, HoldReason::None, 0},
        {"an option file read", "10$code.cfg", FA_READ, Share::DenyWrite, HoldReason::None, 0},
        {"the profit editor's record", "profit2.dat", FA_RDWR, Share::DenyAll, HoldReason::ProfitEditor, 0},
        {"profit2.dat held by anyone else", "profit2.dat", FA_RDWR, Share::DenyAll, HoldReason::None, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = c.path ? fileopen(c.path, c.access, c.share, nullptr) : -1;
        if (c.path) {
            ASSERT_GE(fd, 0);
        }
        if (c.mark != HoldReason::None) holdacrosswaits(fd, c.mark);
        EXPECT_EQ(heldwaits([] { pausekey(); }), c.found);
        fileclose(fd);
        EXPECT_EQ(heldwaits([] { pausekey(); }), 0) << "after the close";
    }
}

// The open-failure report and the reports of a failed log write pause for a key, and
// so may the collision line of an open that fills the page: by then the file is let
// go, so no other node waits on this caller's reading.
TEST_F(HeldAtWaits, APauseAfterAnOpenHoldsNothing) {
    struct Case {
        const char* name;
        void (*setup)();
        void (*road)();
        const char* said;
    };
    const Case cases[] = {
        {"activity.log write fails", [] { failwritesto("activity.log"); }, [] { logactivity("! entry\n"); },
         "Can't write activity.log. Aborting."},
        {"activity.log half written", [] { failwritesto("activity.log", 1); }, [] { logactivity("! entry\n"); },
         "Can't write activity.log. Aborting."},
        {"zolp_log.txt write fails", [] { failwritesto("zolp_log.txt"); }, [] { logvalidation("$ line\n"); },
         "Can't write zolp_log.txt. Aborting."},
        // every attempt refused, as when another node keeps the log
        {"activity.log open refused", [] { scriptlocks(51); }, [] { logactivity("! entry\n"); },
         "Can't ntopen activity.log. Aborting."},
        // refused 30 times, then taken: its collision line ends the page
        {"activity.log collision at the page's end", [] { scriptlocks(30); cd.linecount = 22; },
         [] { logactivity("! entry\n"); }, "NTOPEN COLLISION - File: activity.log Count: 30"},
        {"display file collision at the page's end",
         [] { spit("SHOWN.TXT", "shown\r\n"); scriptlocks(30); cd.linecount = 21; },  // and printfile's LF
         [] {
             char name[] = "shown.txt";
             printfile(name);
         },
         "NOPEN COLLISION - File: SHOWN.TXT Count: 30"},
    };
    auto plainwrite = sys.write;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        EXPECT_EQ(heldwaits(c.road), 0);
        EXPECT_NE(takeout().find(c.said), std::string::npos);
        sys.write = plainwrite;
        sys.fcntl_lock = realsys.fcntl_lock;
    }
}

// Every road through a shared open, on a screen of three rows where the open's
// collision line alone fills the page: the line and its pause come once the file is let
// go, so the pause finds nothing held. The option file is the one hold allowed at that
// pause (the caller picks from it), and says its line at once.
TEST_F(HeldAtWaits, EveryOpenSaysItsCollisionLineOnceTheFileIsLetGo) {
    struct Case {
        const char* name;
        const char* file;   // on disk
        std::string bytes;  // its contents
        void (*road)();
        const char* said;   // the collision line, up to its count
    };
    const std::string names = namefile(25, {"Alice", "Jane Caller"});
    const std::string oneoption = "Options\r\n1\r\nThe one\r\n" + std::string(17 * 2, ' ');
    const Case cases[] = {
        {"a user's name", "data/user/name.dat", names, [] { username(2); },
         "NOPEN COLLISION - File: data\\USER\\NAME.DAT Count: 30"},
        {"a user's number", "data/user/name.dat", names, [] { usernumber("alice"); },
         "NOPEN COLLISION - File: data\\USER\\NAME.DAT Count: 30"},
        {"a short message sent", "data/msgs/0001.msg", "", [] { putusermsg(1, "hello\r\n"); },
         "NOPEN COLLISION - File: data\\msgs\\0001.msg Count: 30"},
        {"the short messages shown", "data/msgs/0001.msg", "waiting\r\n", [] { showusermsgs(1); },
         "NOPEN COLLISION - File: data\\msgs\\0001.msg Count: 30"},
        {"the node messages shown", "data/msgs/n001.msg", "waiting\r\n", [] { shownodemsgs(); },
         "NOPEN COLLISION - File: data\\msgs\\n001.msg Count: 30"},
        {"the profit report", "profit2.dat", std::string(717, '\0'), [] { profitreport(); },
         "NOPEN COLLISION - File: profit2.dat Count: 30"},
        {"profit2.dat created", "profit2.dat", "", [] { createprofit(); },
         "NOPEN COLLISION - File: profit2.dat Count: 30"},
        {"profit2.dat created if missing", "profit2.dat", std::string(717, '\0'), [] { createprofitifmissing(); },
         "NOPEN COLLISION - File: profit2.dat Count: 30"},
        {"the special offers", "specials.cfg", "All\r\n0\r\n5\r\n0\r\n0\r\n", [] { applyspecial(); },
         "NTOPEN COLLISION - File: specials.cfg Count: 30"},
        {"the test drive's list", "testdrv.dat", "Go4It\r\n60\r\nJane Caller\r\n", [] { entertestdrive(); },
         "NTOPEN COLLISION - File: testdrv.dat Count: 30"},
        {"the test drive's change", "testdrv.cfg", "55\r\n7\r\n", [] { applytestdrive(); },
         "NTOPEN COLLISION - File: testdrv.cfg Count: 30"},
        {"the lock-out's change", "hacker.cfg", "10\r\n", [] { hackerlockout(); },
         "NTOPEN COLLISION - File: hacker.cfg Count: 30"},
        {"kivado.cfg at start-up", "kivado.cfg", oneoption, [] { loadconfig(); },
         "NTOPEN COLLISION - File: kivado.cfg Count: 30"},
        {"an option file", "10$code.cfg", oneoption, [] { optionsready(1); },
         "NTOPEN COLLISION - File: 10$code.cfg Count: 30"},
    };
    std::filesystem::create_directories("data/user");
    std::filesystem::create_directories("ctrl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshcall(0, 3);
        cd.datadir.set("data\\");
        cd.callername.set("Jane Caller");
        cd.namefieldlen = 25;
        cd.thisnode = 1;
        cd.nodecount = 1;
        cd.callernum = 1;
        door.imsguser = 1;
        spit("ctrl/node.dab", std::string(15, '\0'));
        cd.nodehandle = fileopen("ctrl/node.dab", FA_RDWR, Share::DenyNone, nullptr);
        std::filesystem::remove_all("data/msgs");
        std::filesystem::create_directories("data/msgs");
        std::filesystem::remove("profit2.dat");
        spit(c.file, c.bytes);
        scriptlocks(30);
        locks.wholeonly = true;
        long before = heldatwaits();
        keys(std::string(40, '\r'));  // the collision's pause and whatever the road asks after it
        runs(c.road);
        EXPECT_EQ(heldatwaits() - before, 0);
        std::string out = takeout();
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        fake.keys.clear();
        sys.fcntl_lock = realsys.fcntl_lock;
        HeldFile left[16];
        int n = heldfiles(left, 16);
        for (int i = 0; i < n && i < 16; i++) fileclose(left[i].fd);
        fileclose(cd.nodehandle);
    }
}

// Another process may take a file the moment the door says it let it go: the release
// that reports success has dropped the lock, whichever way the door lets go.
TEST_F(HeldAtWaits, ALetGoFileCanBeTakenByAnotherProcess) {
    spit("plain.dat", "0123456789");
    // Whether a second process can take path's whole-file write lock (or bytes of it).
    auto othertakes = [](long pos, long n) {
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open("plain.dat", O_RDWR);
            struct flock lk = {};
            lk.l_type = F_WRLCK;
            lk.l_whence = SEEK_SET;
            lk.l_start = pos;
            lk.l_len = n;
            _exit(fd >= 0 && fcntl(fd, F_OFD_SETLK, &lk) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    struct Case {
        const char* name;
        Share share;
        bool (*release)(int fd);
    };
    const Case cases[] = {
        {"fileclose, deny-all", Share::DenyAll, [](int fd) { fileclose(fd); return true; }},
        {"fileclose, deny-write", Share::DenyWrite, [](int fd) { fileclose(fd); return true; }},
        {"filecloseok", Share::DenyAll, [](int fd) { return filecloseok(fd); }},
        {"share dropped to deny-none, still open", Share::DenyAll,
         [](int fd) { return filesetshare(fd, Share::DenyNone); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = fileopen("plain.dat", FA_RDWR, c.share, nullptr);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(othertakes(0, 0)) << "not held to begin with";
        EXPECT_TRUE(c.release(fd));
        EXPECT_TRUE(othertakes(0, 0));
        fileclose(fd);  // the still open one
    }
    // A record's lock (NODE.DAB's way) let go, on a file that stays open.
    int fd = fileopen("plain.dat", FA_RDWR, Share::DenyNone, nullptr);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(filelockrange(fd, 2, 4));
    EXPECT_FALSE(othertakes(3, 1));
    fileunlockrange(fd, 2, 4);
    EXPECT_TRUE(othertakes(3, 1));
    fileclose(fd);
}

}  // namespace
