// doorexit: restore the terminal, write what is queued, close NODE.DAB, end.
// The held ends live in CallData so that a new call starts without any.
// setupfault: the start's one line on stderr for a door that cannot serve anyone.
#include "term/doorexit.h"

#include <cstdarg>
#include <cstdio>

#include "bbs/calldata.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

// The line as the sysop reads it: the text and its line end, control bytes left out.
void writefault(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
void writefault(const char* fmt, va_list ap) {
    char raw[400];
    std::vsnprintf(raw, sizeof raw, fmt, ap);
    char line[sizeof raw + 1];
    size_t k = 0;
    for (const char* p = raw; *p; p++) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) continue;
        line[k++] = *p;
    }
    line[k++] = '\n';
    line[k] = 0;
    writestd(2, line);  // one try: nobody is left to tell if stderr is gone too
}

}  // namespace

void setupfault(const char* fmt, ...) {
    conflush();  // what the screen had before goes out first, then the line
    va_list ap;
    va_start(ap, fmt);
    writefault(fmt, ap);
    va_end(ap);
    conput('\n');  // the caller's cursor stands after the line: the next text starts afresh
}

void setupfaultonly(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    writefault(fmt, ap);
    va_end(ap);
}

[[noreturn]] void doorexit(int code) {
    cd.holdingends = false;
    conflush();
    // stdin and stdout are often the same tty: the console's modes were taken after the
    // keyboard's, so they go back first and the keyboard's original modes last.
    conrestore();
    kbrestore();
    if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
    cd.nodehandle = -1;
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
    if (cd.endpending) return;  // the first end stands
    cd.endpending = true;
    cd.endcode = code;
}

void releaseends() {
    bool pending = cd.holdingends && cd.endpending;
    cd.holdingends = false;
    cd.endpending = false;
    if (!pending) return;
    doorexit(cd.endcode);
}
