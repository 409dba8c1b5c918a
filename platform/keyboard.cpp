// The keyboard: raw mode, a small input buffer over stdin, and the NUL + scan code
// pairs of "doorway" terminals.
//   - The wait is a blocking poll(), so an idle door costs no CPU and a key ends it.
//   - End of input, POLLHUP or a read error drop the line (see linestatus).
//   - Once the line is gone stdin is read no more, except once by kbtakeleft, for the
//     keys that were typed before it went.
//   - A NUL that comes with a CR is telnet's Enter (CR NUL) and is dropped: one read
//     with the CR, or one within 50 ms after it. A NUL later than that leads a scan
//     code. A NUL that no byte follows within 50 ms is dropped too.
#include "platform/keyboard.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/linestatus.h"
#include "platform/syscalls.h"

namespace {

// How long after a CR its NUL may still come.
constexpr uint64_t kCrNulMs = 50;

uint8_t inbuf[512];
int inhead = 0, intail = 0;
// The last key was a CR: a NUL at the head of the buffer is its tail. It stays set
// only while the buffer's bytes came with the CR, or within kCrNulMs of its read.
bool lastwascr = false;
uint64_t lastreadms = 0;  // when the latest read returned bytes
// lastreadms when the last key was taken: for a CR with nothing after it, the time of
// the read that brought it.
uint64_t crreadms = 0;
bool lefttaken = false;  // kbtakeleft has read what the dead line held

bool rawset = false;
struct termios saved;

int buffered() { return intail - inhead; }

// Move the unread bytes to the front, to make room behind them.
void compact() {
    if (inhead == 0) return;
    std::memmove(inbuf, inbuf + inhead, static_cast<size_t>(buffered()));
    intail -= inhead;
    inhead = 0;
}

// Block up to ms for input and read what has come. Returns true when bytes arrived.
bool fill(int ms) {
    // The drop's pipe is polled too: a hang-up signal between this look at the flag and
    // the poll would not interrupt a poll that has not begun.
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {dropwakefd(), POLLIN, 0}};
    if (!carrierpresent()) return false;
    int r = sys.poll(p, p[1].fd >= 0 ? 2 : 1, ms);
    if (r < 0) {
        if (errno != EINTR) markdropped();
        return false;
    }
    if (r == 0 || !carrierpresent()) return false;
    if (!(p[0].revents & POLLIN)) {  // hang-up or error with nothing left to read
        markdropped();
        return false;
    }
    compact();  // a NUL may wait for its pair
    if (intail == static_cast<int>(sizeof inbuf)) return true;  // full: keys are waiting
    ssize_t n = sys.read(STDIN_FILENO, inbuf + intail, sizeof inbuf - intail);
    if (n > 0) {
        // Bytes after a CR that came with none of them: its tail only if they are quick.
        lastreadms = nowms();
        if (lastwascr && buffered() == 0 && lastreadms - crreadms > kCrNulMs) lastwascr = false;
        intail += static_cast<int>(n);
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    markdropped();  // 0: end of input; EIO: the pty's far end is gone
    return false;
}

// Drop the NULs that are no key: after a CR, or with nothing after them in time.
void dropstraynul() {
    while (buffered() > 0 && inbuf[inhead] == 0) {
        if (lastwascr) {
            inhead++;
            lastwascr = false;
            continue;
        }
        if (buffered() >= 2) return;  // a NUL with its scan code
        if (!fill(50) || buffered() < 2) {
            inhead++;
            lastwascr = false;
        }
    }
}

}  // namespace

void kbinit() {
    if (!sys.isatty(STDIN_FILENO) || sys.tcgetattr(STDIN_FILENO, &saved) != 0) return;
    struct termios t = saved;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (sys.tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) rawset = true;
}

void kbrestore() {
    if (!rawset) return;
    sys.tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    rawset = false;
}

bool kbbuffered() { return buffered() > 0; }

bool kbhit() {
    dropstraynul();
    if (buffered() > 0) return true;
    if (!fill(0)) return false;
    dropstraynul();
    return buffered() > 0;
}

bool kbwait(int ms) {
    conflush();
    // What is buffered is a key already; otherwise the one blocking poll says whether
    // one comes (no extra non-blocking poll first: the caller has just looked).
    dropstraynul();
    if (buffered() > 0) return true;
    if (!fill(ms)) return false;
    dropstraynul();
    return buffered() > 0;
}

Key kbread() {
    Key k = {0, 0};
    if (!kbhit()) return k;
    k.ch = inbuf[inhead++];
    if (k.ch == 0) k.scan = inbuf[inhead++];  // dropstraynul left the pair whole
    lastwascr = (k.ch == '\r');
    crreadms = lastreadms;
    return k;
}

uint8_t kbpeek() { return buffered() > 0 ? inbuf[inhead] : 0; }

void kbtakeleft() {
    if (lefttaken) return;
    lefttaken = true;
    compact();
    // Each read comes after a poll that does not wait and says there is something, so
    // no read can block. The loop is bounded twice: by the buffer, so that an input
    // that goes on delivering cannot hold the door, and by a count of tries against a
    // storm of interrupted calls.
    for (int tries = 0; tries < 64 && intail < static_cast<int>(sizeof inbuf); tries++) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int r = sys.poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = sys.read(STDIN_FILENO, inbuf + intail, sizeof inbuf - intail);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;  // its end, or EIO: a pty whose far end has closed
        intail += static_cast<int>(n);
    }
}

int conreadbyte() {
    conflush();
    bool wasraw = rawset;
    if (!wasraw) kbinit();
    int c = -1;
    while (c < 0 && carrierpresent()) {
        if (buffered() > 0 || fill(100)) c = inbuf[inhead++];
    }
    if (!wasraw) kbrestore();
    return c;
}

void kbreset() {
    inhead = intail = 0;
    lastwascr = false;
    crreadms = lastreadms = 0;
    lefttaken = false;
}
