// doorexit: restore the terminal, write what is queued, close NODE.DAB, end.
// The held ends live in CallData so that a new call starts without any.
#include "term/doorexit.h"

#include "bbs/calldata.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"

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
    if (cd.endpending) return;  // the first reason stands
    cd.endpending = true;
    cd.endcode = code;
}

void releaseends() {
    bool pending = cd.holdingends && cd.endpending;
    cd.holdingends = false;
    cd.endpending = false;
    if (pending) doorexit(cd.endcode);
}
