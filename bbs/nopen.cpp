// nopen and waitms.
//   nopen: up to 51 attempts, the first ten at once and the rest 50 ms apart, with the
//   collision line after more than 25 refusals and "ACCESS DENIED" after all 51.
//   waitms: the PC tick arithmetic (N = (min(ms, 30000) - 10) / 55, done after N + 1
//   ticks), counted on the tick counter; it sleeps between readings.
#include "bbs/nopen.h"

#include <csignal>

#include "platform/breaksignal.h"
#include "platform/clock.h"
#include "term/output.h"

int openretrying(const char* path, unsigned access, Share share, FileError* err, int* failures) {
    *failures = 0;
    for (;;) {
        int fd = fileopen(path, access, share, err);
        if (fd >= 0 || *err != FileError::Denied) return fd;
        if (++*failures == 51) return -1;
        if (*failures > 10) waitms(50);
    }
}

int nopen(const char* path, unsigned access, FileError* err) {
    Share share = (access == FA_READ) ? Share::DenyWrite : Share::DenyAll;
    int failures;
    FileError e;
    int fd = openretrying(path, access, share, &e, &failures);
    if (failures > 25 && failures <= 50) {
        sendfmt("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", path, failures);
    }
    if (fd < 0 && e == FileError::Denied) sendstr("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
    if (err) *err = e;
    return fd;
}

void waitms(uint16_t ms) {
    volatile std::sig_atomic_t broke = 0;
    setbreakflag(&broke);
    unsigned m = ms > 30000 ? 30000 : ms;
    unsigned n = (m > 10 ? m - 10 : 0) / 55;
    unsigned counted = 0;
    uint32_t last = tickcount();
    while (!broke) {
        sleepms(10);
        uint32_t t = tickcount();
        if (t == last) continue;
        if (t < last) {  // midnight: start again from the new reading, uncounted
            last = t;
            continue;
        }
        if (t - last >= 127) break;  // the clock jumped: give up waiting
        counted += t - last;
        last = t;
        if (counted > n) break;
    }
    setbreakflag(nullptr);
}
