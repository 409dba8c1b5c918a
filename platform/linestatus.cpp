// The carrier flag. It is written from the console, the keyboard and the signal
// handlers and read by the door's carrier check. A drop also puts a byte into a pipe
// that the key wait polls beside stdin: a SIGHUP or SIGTERM that lands after the wait
// looked at the flag and before its poll began still ends the poll at once.
#include "platform/linestatus.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t dropped = 0;
int wake[2] = {-1, -1};  // read end, write end; both non-blocking
}

bool carrierpresent() { return dropped == 0; }

void markdropped() {
    dropped = 1;
    // Only calls a signal handler may make.
    if (wake[1] >= 0 && write(wake[1], "", 1) < 0) {
        // EAGAIN: the pipe is full, and the byte in it wakes the poll as well as another.
    }
}

int dropwakefd() {
    if (wake[0] < 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    return wake[0];
}

void linereset() {
    dropped = 0;
    char bytes[64];
    while (wake[0] >= 0 && read(wake[0], bytes, sizeof bytes) > 0) {
    }
}
