// Linked into the test builds of the door and of kivado-check: KIVADO_TEST_CLOCK=<seconds
// since 1970> makes the program's clock start at that moment and run on from there, so
// that a test can make a board of sales over years with the real door and check it on
// the day it chooses. Without the variable the clock is the system's.
#include <cstdlib>
#include <ctime>

#include "platform/syscalls.h"

namespace {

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
