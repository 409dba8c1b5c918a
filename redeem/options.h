// Subscription options: the sysop's option file for a tier (or kivado.cfg), its menu,
// the caller's pick, and the reading rules shared by the door's small config files.
#pragma once

#include <cstdint>

#include "bbs/fixedtext.h"
#include "platform/files.h"
#include "redeem/moduser.h"

// What a reader of the door's small text files took, piece by piece: the file checker
// follows the reading rules through it (line numbers, split lines, missing line ends).
// The door itself never sets one.
struct LinePiece {
    const char* bytes;  // as read: the LF kept, the CR before it dropped
    int n;              // bytes read; 0 when the file had ended
    int limit;          // the most the read could take, the LF included
    bool lineend;       // the piece ended with its LF
    bool fileend;       // the stream has met the end of the file (or a Ctrl-Z)
};
struct LineWatch {
    void (*seen)(void* ctx, const LinePiece& piece);
    void* ctx;
};

inline void tellwatch(LineWatch* watch, const char* bytes, int n, int limit, const TextFile& tf) {
    if (watch) watch->seen(watch->ctx, LinePiece{bytes, n, limit, n > 0 && bytes[n - 1] == '\n', tf.ended});
}

// One line with a limit of L bytes (LF included; a longer line is split and its rest
// read as the next line), cut at its LF, into field. At the end of the file the field
// keeps the value it had: the result is false then.
template <size_t N>
bool cfgline(TextFile& tf, Text<N>& field, int limit, LineWatch* watch = nullptr) {
    char buf[128];
    if (limit > static_cast<int>(sizeof buf) - 1) limit = static_cast<int>(sizeof buf) - 1;
    int n = textgets(tf, buf, limit + 1);
    tellwatch(watch, buf, n, limit, tf);
    if (n == 0) return false;
    for (char* p = buf; *p; p++) {
        if (*p == '\n') *p = 0;
    }
    field.set(buf);
    return true;
}

// A number the way the C library's strtol reads it; 0 without digits.
long cfgnumber(const char* text);

// The 16-line account-change block into a (its numeric companions are not set here:
// the caller decides when).
void readaccountblock(TextFile& tf, AccountChange& a, LineWatch* watch = nullptr);

// The head of an option file: the first line (not used), then the option count. False
// when the file ended before the count line.
bool readoptionhead(TextFile& tf, int16_t& count, LineWatch* watch = nullptr);
// One option's description line (at most 69 characters).
bool readdescription(TextFile& tf, Text<70>& description, LineWatch* watch = nullptr);
// One 17-line option block: the account-change block and the notice user's line.
void readoptionblock(TextFile& tf, AccountChange& a, Text<9>& smsguser, LineWatch* watch = nullptr);
// The numeric companions of a loaded option: inewlevel, lcredits, iextexp, iaddmin.
void setoptionnumbers(AccountChange& a);

// Whether the tier's option file can serve: it opens and offers at least one option.
// A file that cannot is reported ("Can't read ...", the short message, the pause).
bool optionsready(int tier);

// Let the caller pick one of the tier's options; loads it into `change` and imsguser.
// False when nothing was chosen: the wait ended with the door's end held, or the option
// file could not serve (reported, and the door's end asked for).
bool pickoption(int tier);
