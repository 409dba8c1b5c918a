// Signal handlers. They run asynchronously, so they touch nothing but flags.
#include "platform/breaksignal.h"

#include "platform/linestatus.h"

namespace {

void (*breakcall)() = nullptr;
volatile std::sig_atomic_t* volatile waitflag = nullptr;

void onsigint(int) {
    if (waitflag) *waitflag = 1;
    if (breakcall) breakcall();
}

void onhangup(int) { markdropped(); }

void handle(int sig, void (*fn)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);  // no SA_RESTART: a wait in poll() wakes up at once
}

}  // namespace

void installbreak(void (*onbreak)()) {
    breakcall = onbreak;
    handle(SIGINT, onsigint);
    handle(SIGHUP, onhangup);
    handle(SIGTERM, onhangup);
    handle(SIGPIPE, SIG_IGN);
    // A write past the file-size limit fails with EFBIG like any other write error,
    // instead of killing the door with the terminal left raw.
    handle(SIGXFSZ, SIG_IGN);
}

void setbreakflag(volatile std::sig_atomic_t* flag) { waitflag = flag; }
