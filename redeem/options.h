// Subscription options: the sysop's option file for a tier (or kivado.cfg), its menu,
// the caller's pick, and the reading rules shared by the door's small config files.
#pragma once

#include <cstdint>

#include "bbs/fixedtext.h"
#include "platform/files.h"

// One line with a limit of L bytes (LF included; a longer line is split and its rest
// read as the next line), cut at its LF, into field. At the end of the file the field
// keeps the value it had: the result is false then.
template <size_t N>
bool cfgline(TextFile& tf, Text<N>& field, int limit) {
    char buf[128];
    if (limit > static_cast<int>(sizeof buf) - 1) limit = static_cast<int>(sizeof buf) - 1;
    if (!textgets(tf, buf, limit + 1)) return false;
    for (char* p = buf; *p; p++) {
        if (*p == '\n') *p = 0;
    }
    field.set(buf);
    return true;
}

// A number the way the C library's strtol reads it; 0 without digits.
long cfgnumber(const char* text);

// The 16-line account-change block into `change` (and its numeric companions are not
// set here: the caller decides when).
void readaccountblock(TextFile& tf);

// Whether the tier's option file can serve: it opens and offers at least one option.
// A file that cannot is reported ("Can't read ...", the short message, the pause).
bool optionsready(int tier);

// Let the caller pick one of the tier's options; loads it into `change` and imsguser.
// False when nothing was chosen: the wait ended with the door's end held, or the option
// file could not serve (reported, and the door's end asked for).
bool pickoption(int tier);
