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

namespace {
FileError lastfailure = FileError::None;
}  // namespace

FileError lastopenerror() { return lastfailure; }

const char* openerrortext(FileError e) {
    switch (e) {
        case FileError::Denied: return "held by another node";
        case FileError::NotFound: return "not found";
        case FileError::None: return "not opened";
        case FileError::Other: break;
    }
    return "cannot be opened";
}

int openwaiting(const char* path, unsigned access, int& failures, FileError* err) {
    Share share = (access == FA_READ) ? Share::DenyWrite : Share::DenyAll;
    failures = 0;
    FileError e;
    int fd;
    for (;;) {
        fd = fileopen(path, access, share, &e);
        if (fd >= 0 || e != FileError::Denied) break;
        if (++failures == 51) break;
        if (failures > 10) waitms(50);
    }
    if (fd < 0) lastfailure = e;
    if (err) *err = e;
    return fd;
}

int openquiet(const char* path, unsigned access, const char* who, OpenLines& lines, FileError* err) {
    int failures;
    FileError e;
    int fd = openwaiting(path, access, failures, &e);
    lines.clear();
    // The two never come together: 51 refusals are no collision.
    if (failures > 25 && failures <= 50) lines.fmt("\r\n%s COLLISION - File: %s Count: %d\r\n", who, path, failures);
    if (fd < 0 && e == FileError::Denied) lines.fmt("\a\r\n%s: ACCESS DENIED\r\n\a", who);
    if (err) *err = e;
    return fd;
}

void sendopenlines(const OpenLines& lines) {
    if (!lines.empty()) sendstr(lines.c_str());
}

namespace {

// The lines of shared opens whose files are still held, by descriptor. The door holds
// a few shared files at a time (a code list and its used list at most), so the slots
// never run out; if they did, the lines would be said at once, as before a page could
// pause on them.
struct HeldLines {
    int fd = -1;
    OpenLines lines;
};
HeldLines heldlines[8];

// The platform's word that fd's file is let go: its kept lines go out now. The slot is
// freed first, so output that ends the door (a lost caller) and closes files meanwhile
// finds nothing of it to say again.
void sayletgo(int fd) {
    for (HeldLines& h : heldlines) {
        if (h.fd != fd) continue;
        OpenLines lines = h.lines;
        h.fd = -1;
        h.lines.clear();
        sendopenlines(lines);
    }
}

// Keep lines until fd is let go; false when no slot is free.
bool keeplines(int fd, const OpenLines& lines) {
    setletgo(sayletgo);
    for (HeldLines& h : heldlines) {
        if (h.fd >= 0 && h.fd != fd) continue;  // a slot of fd is a stale one, taken over
        h.fd = fd;
        h.lines = lines;
        return true;
    }
    return false;
}

}  // namespace

int openshared(const char* path, unsigned access, const char* who, FileError* err) {
    OpenLines lines;
    int fd = openquiet(path, access, who, lines, err);
    if (lines.empty()) return fd;
    // Nothing held (a failed open), or a hold no other node waits on: said now.
    if (fd < 0 || holdreason(fd) != HoldReason::None || !keeplines(fd, lines)) sendopenlines(lines);
    return fd;
}

int nopen(const char* path, unsigned access, FileError* err) {
    return openshared(path, access, "NOPEN", err);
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
