// Opening shared files while other processes hold them: the retries of nopen and
// ntopen against a real second process holding a lock, and waitms's tick arithmetic.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bbs/calldata.h"
#include "bbs/nopen.h"
#include "door/logs.h"
#include "fakeplatform.h"
#include "platform/breaksignal.h"
#include "platform/clock.h"
#include "platform/syscalls.h"

namespace {

// A second process that holds path with a flock for ms milliseconds. The constructor
// returns once the lock is taken.
struct Holder {
    pid_t pid = -1;
    Holder(const char* path, int op, int ms) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            int fd = open(path, O_RDWR);
            if (fd < 0 || flock(fd, op) != 0) _exit(1);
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
};

const Opener openers[] = {
    {"nopen", [](const char* p, unsigned a) { return nopen(p, a); },
     "\r\r\nNOPEN COLLISION - File: shared.dat Count: (\\d+)\r\r\n", "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a"},
    {"ntopen", [](const char* p, unsigned a) { return ntopen(p, a); },
     "\r\r\nNTOPEN COLLISION - File: shared.dat Count: (\\d+)\r\r\n", "\a\r\r\nNTOPEN: ACCESS DENIED\r\r\n\a"},
};

TEST_F(SharedFiles, HolderForASecondIsWaitedOut) {
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        Holder h("shared.dat", LOCK_EX, 1000);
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
        Holder h("shared.dat", LOCK_EX, 5000);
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
    Holder h("shared.dat", LOCK_SH, 600);
    int fd = nopen("shared.dat", FA_READ);
    EXPECT_GE(fd, 0);
    fileclose(fd);
    EXPECT_EQ(takeout(), "");  // no collision: the reader got in at once
    // A writer must wait for the reader to finish; 600 ms is fewer than 26 refusals
    // (ten at once, then 50 ms waits), so it too opens without a word.
    fd = ntopen("shared.dat", NT_RDWR);
    EXPECT_GE(fd, 0);
    fileclose(fd);
    EXPECT_EQ(takeout(), "");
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
        Holder h("shared.dat", LOCK_EX, 5000);
        EXPECT_EQ(nopen("shared.dat", FA_RDWR | FA_CREATE | FA_TRUNC), -1);
        kill(h.pid, SIGKILL);
    }
    std::ifstream in("shared.dat");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "data");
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
    const Case cases[] = {{0, 1}, {50, 1}, {64, 1}, {65, 2}, {120, 3}, {30000, 546}, {60000, 546}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        uint32_t before = tickcount();
        while (tickcount() == before) fake.nowms++;  // now exactly at the start of a tick
        int64_t took = tookms(c.ms);
        EXPECT_GE(took, static_cast<int64_t>((c.ticks - 1) * 54.925));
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

}  // namespace
