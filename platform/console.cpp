// The output buffer behind conput. A write error (EPIPE, EIO, ...) is never shown: it
// marks the line as dropped, the queued bytes are discarded, and the door's carrier
// check ends the call.
#include "platform/console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/linestatus.h"
#include "platform/syscalls.h"

namespace {

constexpr size_t kBufSize = 16384;
char buf[kBufSize];
size_t used = 0;

bool modeset = false;
struct termios saved;

}  // namespace

void coninit() {
    // The platform adds the CR of each line end itself; a tty must not add another.
    if (!sys.isatty(STDOUT_FILENO) || sys.tcgetattr(STDOUT_FILENO, &saved) != 0) return;
    struct termios t = saved;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (sys.tcsetattr(STDOUT_FILENO, TCSANOW, &t) == 0) modeset = true;
}

void conrestore() {
    if (!modeset) return;
    sys.tcsetattr(STDOUT_FILENO, TCSANOW, &saved);
    modeset = false;
}

void conflush() {
    size_t done = 0;
    while (done < used && carrierpresent()) {
        ssize_t n = sys.write(STDOUT_FILENO, buf + done, used - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
            sys.poll(&p, 1, 100);
        } else {
            markdropped();
        }
    }
    used = 0;
}

static void putbyte(char c) {
    if (used == kBufSize) conflush();
    buf[used++] = c;
}

void conput(char c) {
    if (c == '\n') putbyte('\r');
    putbyte(c);
}

// The same buffer fill as byte by byte (a full buffer is written before the next byte
// goes in), in memcpy-sized steps. With no LF there is nothing to translate.
void conputrun(const char* s, size_t n) {
    while (n > 0) {
        if (used == kBufSize) conflush();
        size_t k = n < kBufSize - used ? n : kBufSize - used;
        std::memcpy(buf + used, s, k);
        used += k;
        s += k;
        n -= k;
    }
}

void conputs(const char* s) {
    while (*s) conput(*s++);
}

size_t conpending() { return used; }
