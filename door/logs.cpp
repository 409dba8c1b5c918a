// ntopen, the open-failure report, activity.log and zolp_log.txt, and the date and text
// helpers. The logs are opened deny-all and closed after each entry, so lines from
// different nodes never interleave.
#include "door/logs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "bbs/messages.h"
#include "bbs/nopen.h"
#include "door/doorstate.h"
#include "platform/clock.h"
#include "term/output.h"

int ntopen(const char* path, unsigned access, FileError* err) {
    return openshared(path, access, "NTOPEN", err);
}

void openfailreport(const char* step, const char* name) {
    sendfmt("\x01H\x01R" "Can't %s %s. Aborting.\x01N\r\n", step, name);
    char when[26];
    ctimetext(nowsecs(), when);
    char msg[256];
    std::snprintf(msg, sizeof msg, "\x01H\x01R" "Couldn't %s %s. %s was on %s\x01N\r\n", step,
                  name, cd.callername.c_str(), when);
    putusermsg(door.imsguser, msg);
    pausekey();
}

int ntopentext(const char* name, unsigned access, TextFile& tf) {
    int fd = ntopen(name, access);
    if (fd < 0) {
        openfailreport("ntopen", name);
        return -1;
    }
    if (!textattach(tf, fd)) {
        fileclose(fd);
        openfailreport("fdopen", name);
        return -1;
    }
    return fd;
}

// A log, opened deny-all with ntopen's retries. Nothing is said while it is held, since
// any output may fill the page and pause for a key with every other node kept out of
// the log: what the open has to say (a collision line) waits in lines until the log is
// closed again, and a failed open is told after its access-denied line as usual.
static bool openlog(const char* name, TextFile& tf, OpenLines& lines) {
    int fd = openquiet(name, NT_APPEND, "NTOPEN", lines);
    if (fd >= 0 && textattach(tf, fd)) return true;
    fileclose(fd);
    sendopenlines(lines);
    openfailreport(fd < 0 ? "ntopen" : "fdopen", name);
    return false;
}

// Close a log after its entry. The stream writes straight through, so the entry is on
// the file once every textputs has succeeded; a failed one (a full disk) is reported
// like a failed open, and the part of the entry that did go in is cut off again, back
// to the length the log had when it was opened, so the log keeps whole entries. The
// file is closed before anything is said.
static bool closelog(const char* name, TextFile& tf, long start, bool written, const OpenLines& lines) {
    bool failed = !written || tf.failed;
    // A cut that fails as well leaves nothing more to tell than the report below.
    if (failed && start >= 0) filetruncate(tf.fd, start);
    fileclose(tf.fd);
    tf.fd = -1;
    sendopenlines(lines);
    if (failed) {
        openfailreport("write", name);
        return false;
    }
    return true;
}

void logactivity(const char* text) {
    if (door.nolog || (door.nosysop && issysop())) return;
    TextFile tf;
    OpenLines lines;
    if (!openlog("activity.log", tf, lines)) return;
    long start = filelength(tf.fd);  // held deny-all: no other node appends meanwhile
    bool ok = textputs(tf, "\x01N\x01G") && textputs(tf, text);
    closelog("activity.log", tf, start, ok, lines);
}

bool logvalidation(const char* text) {
    TextFile tf;
    OpenLines lines;
    if (!openlog("zolp_log.txt", tf, lines)) return false;
    long start = filelength(tf.fd);
    bool ok = textputs(tf, text);
    return closelog("zolp_log.txt", tf, start, ok, lines);
}

const char* monthabbrev(int index) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return months[index % 12];
}

const char* datetext(int kind) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static char number[8];
    LocalTime lt = localtimeof(nowsecs());
    switch (kind) {
        case 2: return monthabbrev(lt.month - 1);
        case 3: std::snprintf(number, sizeof number, "%d", lt.day % 100); return number;
        case 4: std::snprintf(number, sizeof number, "%d", lt.year % 10000); return number;
        default: return days[lt.weekday % 7];
    }
}

char* shortdate(uint32_t t, char* out) {
    if (t == 0) {
        std::strcpy(out, "00/00/00");
        return out;
    }
    LocalTime lt = localtimeof(t);
    unsigned yy = static_cast<unsigned>(lt.year - (lt.year >= 2000 ? 2000 : 1900)) % 100;
    std::snprintf(out, 9, "%02u/%02u/%02u", static_cast<unsigned>(lt.month) % 100,
                  static_cast<unsigned>(lt.day) % 100, yy);
    return out;
}

void cutlineend(char* text) {
    if (char* lf = std::strchr(text, '\n')) *lf = 0;
}

void capitalize(char* text) {
    for (char* p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        *p = static_cast<char>(p == text ? std::toupper(c) : std::tolower(c));
    }
}
