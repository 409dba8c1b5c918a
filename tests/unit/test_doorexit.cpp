// The line the door leaves on stderr for the sysop's log: one per end that the caller did
// not choose, the held ends' reason kept, plain text, and a stderr that fails is no
// trouble. Also what counts as the caller's line on the standard descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bbs/calldata.h"
#include "fakeplatform.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "term/doorexit.h"
#include "term/keys.h"

namespace {

class EndLine : public ::testing::Test {
protected:
    void SetUp() override {
        fakeinstall();
        cd.thisnode = 3;
    }
    void TearDown() override { fakeremove(); }
};

// The waits' own ends, and the ends named before the drop file gave the node.
TEST_F(EndLine, EachEndSaysWhatHappened) {
    struct Case {
        const char* name;
        uint8_t node;
        void (*end)();
        int code;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"inactivity", 3, [] { waitkey(0); }, 0, "kivado: node 3: inactive for 300 s\n"},
        {"time up", 3, [] { cd.secondsleft = 10; fake.nowms = 11000; checktime(); }, 0, "kivado: node 3: time up\n"},
        {"hang-up", 3, [] { fake.hangup = true; waitkey(0); }, 0, "kivado: node 3: caller hung up\n"},
        {"before the drop file", 0, [] { endreason("SBBSNODE is not set"); doorexit(0); }, 0,
         "kivado: SBBSNODE is not set\n"},
        {"an end that named nothing", 3, [] { doorexit(1); }, 1, "kivado: node 3: ended with exit code 1\n"},
        {"attribute codes and control bytes", 3,
         [] { endreason("locked out \x01H\x01" "CJo\x01N\r\n\tCaller"); doorexit(-9); }, static_cast<int8_t>(-9),
         "kivado: node 3: locked out JoCaller\n"},
        {"Q", 3, [] { endbychoice(); doorexit(0); }, 0, ""},
        // An open that failed and went on: Q later is still the caller's choice.
        {"Q after an open failure", 3, [] { endreason("cannot open activity.log (not found)"); endbychoice(); doorexit(0); },
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeinstall();
        cd.thisnode = c.node;
        EXPECT_EQ(runs(c.end), c.code);
        EXPECT_EQ(fake.err, c.line);
    }
}

// A hang-up held on a road: what happens on the rest of the road (time up asked for,
// an open that failed and went on) does not change why the call ends, and the line is
// written once, when the held end is taken.
TEST_F(EndLine, AHeldEndKeepsItsReason) {
    holdends();
    fake.hangup = true;
    EXPECT_EQ(waitkey(0), '\r');
    endreason("time up");
    requestend(0);
    endreason("cannot write zolp_log.txt");
    EXPECT_EQ(fake.err, "");
    EXPECT_EQ(runs(releaseends), 0);
    EXPECT_EQ(fake.err, "kivado: node 3: caller hung up\n");
}

// An end taken at once while another is held names itself: the lock-out after the line
// went is told as the lock-out.
TEST_F(EndLine, AnEndTakenWhileOneIsHeldNamesItself) {
    holdends();
    fake.hangup = true;
    EXPECT_EQ(waitkey(0), '\r');
    EXPECT_TRUE(endasked());
    EXPECT_EQ(runs([] {
                  endreason("locked out Jo Caller (invalid ID guess)");
                  doorexit(-9);
              }),
              static_cast<int8_t>(-9));
    EXPECT_EQ(fake.err, "kivado: node 3: locked out Jo Caller (invalid ID guess)\n");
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

TEST_F(EndLine, AStderrThatFailsIsTriedOnce) {
    stderrwrites = 0;
    sys.write = stderrgone;
    EXPECT_EQ(runs([] {
                  endreason("time up");
                  doorexit(0);
              }),
              0);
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
