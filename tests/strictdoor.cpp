// Linked into kivado-strict, the door that the end-to-end tests run: a wait for a key
// that finds a shared file held ends it at once, with a message naming the file and the
// line on the screen, where the door for callers would only count the wait and go on.
// A test may also set the door's calendar: KIVADO_TEST_CLOCK=<seconds since 1970> makes
// the door's clock start at that moment and run on from there, so that a test can make a
// board of sales over years with the real door.
#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/syscalls.h"

namespace {

const bool strict = (setheldatwait(HeldAtWait::Abort), true);

time_t shift = 0;  // the test's moment less the real one at the start

time_t shiftedtime(time_t* t) {
    time_t now = realsys.time(nullptr) + shift;
    if (t) *t = now;
    return now;
}

int shiftedclock(clockid_t clk, struct timespec* ts) {
    int r = realsys.clock_gettime(clk, ts);
    if (r == 0 && clk == CLOCK_REALTIME) ts->tv_sec += shift;
    return r;
}

bool shiftclock() {
    const char* at = std::getenv("KIVADO_TEST_CLOCK");
    if (!at || !*at) return false;
    char* end = nullptr;
    long long when = std::strtoll(at, &end, 10);
    if (*end != 0 || when <= 0) return false;
    shift = static_cast<time_t>(when) - realsys.time(nullptr);
    sys.time = shiftedtime;
    sys.clock_gettime = shiftedclock;
    return true;
}

const bool shifted = shiftclock();

}  // namespace
