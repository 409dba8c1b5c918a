// Keys from the caller: bytes on stdin, in raw mode when stdin is a tty. A key without a
// byte (Home, arrows, ...) arrives as a NUL followed by its scan code.
#pragma once

#include <cstdint>

struct Key {
    uint8_t ch;    // the byte, or 0 for a key that has only a scan code
    uint8_t scan;  // the scan code when ch is 0
};

void kbinit();          // raw mode for the run (when stdin is a tty)
void kbrestore();       // the modes stdin had before kbinit; safe to call twice
bool kbwait(int ms);    // flush output, then block up to ms for a key; true when one waits
bool kbhit();           // a key is waiting (does not block, apart from a split NUL pair)
bool kbbuffered();      // bytes have been read and wait here (no system call)
Key kbread();           // the next key; call only after kbhit or kbwait said yes
uint8_t kbpeek();       // the byte kbread would take next, left in place; only after kbhit
// The line is gone: take into the buffer, without waiting, the bytes stdin still holds
// (typed before it went), once a call. Nothing is read from stdin after that.
void kbtakeleft();
int conreadbyte();      // one byte straight from stdin, no key handling; -1 at its end
void kbreset();         // forget buffered input (a new call in the same process: tests)
