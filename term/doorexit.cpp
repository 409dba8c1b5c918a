// doorexit: restore the terminal, write what is queued, close NODE.DAB, end.
#include "term/doorexit.h"

#include "bbs/calldata.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"

[[noreturn]] void doorexit(int code) {
    conflush();
    // stdin and stdout are often the same tty: the console's modes were taken after the
    // keyboard's, so they go back first and the keyboard's original modes last.
    conrestore();
    kbrestore();
    if (cd.nodehandle >= 0) fileclose(cd.nodehandle);
    cd.nodehandle = -1;
    processexit(code);
}
