// doorexit: restore the terminal, write what is queued, close NODE.DAB, end.
// The held ends live in CallData so that a new call starts without any.
#include "term/doorexit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbs/calldata.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {
char reason[256] = "";
char heldreason[256] = "";  // the reason of the held end, from when it was asked for
bool chosen = false;
}  // namespace

void endreason(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    chosen = false;
}

void endbychoice() {
    reason[0] = 0;
    chosen = true;
}

void endreasonreset() {
    reason[0] = 0;
    heldreason[0] = 0;
    chosen = false;
}

const char* endline(int code) {
    static char line[320];
    line[0] = 0;
    if (chosen) return line;
    char raw[300];
    int n = cd.thisnode ? std::snprintf(raw, sizeof raw, "kivado: node %u: ", cd.thisnode)
                        : std::snprintf(raw, sizeof raw, "kivado: ");
    if (reason[0]) {
        std::snprintf(raw + n, sizeof raw - static_cast<size_t>(n), "%s", reason);
    } else {
        std::snprintf(raw + n, sizeof raw - static_cast<size_t>(n), "ended with exit code %d", code);
    }
    // Plain text: a ^A code goes with its letter, any other control byte is dropped.
    size_t k = 0;
    for (const char* p = raw; *p && k < sizeof line - 2; p++) {
        if (*p == 1) {
            if (p[1]) p++;
            continue;
        }
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) continue;
        line[k++] = *p;
    }
    line[k++] = '\n';
    line[k] = 0;
    return line;
}

[[noreturn]] void doorexit(int code) {
    cd.holdingends = false;
    // Once: the line is taken before it is written, so nothing on the way out repeats it.
    const char* line = endline(code);
    endreasonreset();
    conflush();
    // stdin and stdout are often the same tty: the console's modes were taken after the
    // keyboard's, so they go back first and the keyboard's original modes last.
    conrestore();
    kbrestore();
    if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
    cd.nodehandle = -1;
    // After the screen's last bytes, so a sysop who runs the door by hand reads it last.
    // One try: a stderr that is gone as well leaves nobody to tell.
    if (line[0]) writestd(2, line);
    processexit(code);
}

namespace {
// A held end has answered a wait with Enter. It counts only beside the CallData flags,
// which a new call clears, and a new hold clears it as well.
bool answered = false;
}  // namespace

void holdends() {
    cd.holdingends = true;
    answered = false;
}

bool endasked() { return cd.holdingends && cd.endpending; }

void endanswered() { answered = endasked(); }

bool endheld() { return endasked() && answered; }

void requestend(int code) {
    if (!cd.holdingends) doorexit(code);
    if (cd.endpending) {  // the first end stands, and its reason with it
        std::memcpy(reason, heldreason, sizeof reason);
        return;
    }
    cd.endpending = true;
    cd.endcode = code;
    std::memcpy(heldreason, reason, sizeof reason);
}

void releaseends() {
    bool pending = cd.holdingends && cd.endpending;
    cd.holdingends = false;
    cd.endpending = false;
    if (!pending) return;
    // What was said on the held road (an open that failed and went on) is not why it ends.
    std::memcpy(reason, heldreason, sizeof reason);
    doorexit(cd.endcode);
}
