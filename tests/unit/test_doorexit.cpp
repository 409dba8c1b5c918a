// The door's stderr: nothing at any end of a caller's session, held or not; one plain
// line for a fault of the start, written before the screen says anything of it and
// followed by a fresh line for the caller; and a stderr that fails is no trouble. Also
// what counts as the caller's line on the standard descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "term/doorexit.h"
#include "term/keys.h"
#include "term/output.h"

namespace {

class DoorStderr : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        cd.thisnode = 3;
    }
    void TearDown() override { fakeremove(); }
};

// The waits' own ends, a held one among them, the lock-out's code and Q: the BBS logs
// the hang-up itself, and the rest is in the door's logs and short messages.
TEST_F(DoorStderr, TheEndsOfASessionWriteNothing) {
    struct Case {
        const char* name;
        void (*end)();
        int code;
    };
    const std::vector<Case> cases = {
        {"inactivity", [] { waitkey(0); }, 0},
        {"time up", [] { cd.secondsleft = 10; fake.nowms = 11000; checktime(); }, 0},
        {"hang-up", [] { fake.hangup = true; waitkey(0); }, 0},
        {"hang-up held on a road, then time up",
         [] {
             holdends();
             fake.hangup = true;
             waitkey(0);
             cd.secondsleft = 10;
             fake.nowms = 11000;
             checktime();
             releaseends();
         },
         0},
        {"lock-out", [] { doorexit(-9); }, static_cast<int8_t>(-9)},
        {"Q", [] { doorexit(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        cd.thisnode = 3;
        EXPECT_EQ(runs(c.end), c.code);
        EXPECT_EQ(fake.err, "");
    }
}

// What the screen had before goes out first; then the line, plain, without the
// program's name (the BBS adds it); then the door's own text on a fresh line, since
// the BBS turns the line end into a NUL on the caller's screen. A door with nothing
// to show after it writes no byte to stdout.
TEST_F(DoorStderr, ASetupFaultIsOneLineBeforeTheScreenSaysIt) {
    struct Case {
        const char* name;
        void (*fault)();
        const char* err;
        size_t outbefore;  // stdout bytes written before the line
        const char* out;   // all of stdout, the door's text and its end included
    };
    const std::vector<Case> cases = {
        {"with a text after it",
         [] {
             conputs("\f");  // queued: the clear screen of the start
             setupfault("no drop file %s: set it up", "/sbbs/node3/XTRN.DAT");
             sendplain("Can't open %s\n", "/sbbs/node3/XTRN.DAT");
             doorexit(1);
         },
         "no drop file /sbbs/node3/XTRN.DAT: set it up\n", 1, "\f\r\nCan't open /sbbs/node3/XTRN.DAT\r\n"},
        {"control bytes left out",
         [] {
             setupfault("SBBSNODE is %s", "/a\r\n\x01Rb\t/");
             doorexit(0);
         },
         "SBBSNODE is /aRb/\n", 0, "\r\n"},
        {"nothing shown after it",
         [] {
             setupfaultonly("standard input and output are %s", "/dev/null");
             doorexit(1);
         },
         "standard input and output are /dev/null\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        EXPECT_NE(runs(c.fault), -1);
        EXPECT_EQ(fake.err, c.err);
        EXPECT_EQ(fake.outbeforeerr, c.outbefore);
        EXPECT_EQ(fake.out, c.out);
    }
}

int stderrwrites = 0;
ssize_t stderrgone(int fd, const void* buf, size_t n) {
    if (fd == STDERR_FILENO) {
        stderrwrites++;
        errno = EBADF;
        return -1;
    }
    return realsys.write(fd, buf, n);
}

TEST_F(DoorStderr, AStderrThatFailsIsTriedOnce) {
    stderrwrites = 0;
    sys.write = stderrgone;
    setupfaultonly("not started by the BBS");
    EXPECT_EQ(stderrwrites, 1);
}

// The caller's line is a terminal, a pipe or a socket; /dev/null (the BBS's answer to an
// I/O method other than Standard), a file or a closed descriptor is not.
TEST(StdLine, WhatIsNoLine) {
    int p[2], s[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    int null = open("/dev/null", O_RDWR);
    int zero = open("/dev/zero", O_RDONLY);
    char name[] = "/tmp/kivado-stdline-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    int dir = open("/tmp", O_RDONLY | O_DIRECTORY);
    int closed = dup(p[0]);
    close(closed);
    struct Case {
        const char* name;
        int fd;
        const char* what;  // nullptr: a line
    };
    const Case cases[] = {
        {"pipe", p[0], nullptr},
        {"socket", s[0], nullptr},
        {"/dev/null", null, "/dev/null"},
        {"another device", zero, "a device that is not a terminal"},
        {"regular file", file, "a regular file"},
        {"directory", dir, "a directory"},
        {"closed", closed, "closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.fd, 0);
        const char* what = notaline(c.fd);
        if (c.what) {
            ASSERT_NE(what, nullptr);
            EXPECT_STREQ(what, c.what);
        } else {
            EXPECT_EQ(what, nullptr) << what;
        }
    }
    for (int fd : {p[0], p[1], s[0], s[1], null, zero, file, dir}) close(fd);
}

}  // namespace
