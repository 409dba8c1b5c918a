// AccountChange: the changes to the caller's account that the door leaves in
// MODUSER.DAT for the BBS to apply after the call, and writemoduser, which writes them.
#pragma once

#include <cstdint>

#include "bbs/fixedtext.h"

struct AccountChange {
    // Written to MODUSER.DAT, in the order of its lines.
    Text<14> credits;      // 1: credits to add
    Text<6> newlevel;      // 2: the new security level
    Text<26> flag1;        // 4: flags to add, set 1
    Text<26> flag2;        // 5
    Text<26> exemptions;   // 6
    Text<26> restrictions; // 7
    Text<4> addmin;        // 9: minutes to add
    Text<26> flag3;        // 10
    Text<26> flag4;        // 11
    Text<26> flag1r;       // 12: flags to remove, set 1
    Text<26> flag2r;       // 13
    Text<26> flag3r;       // 14
    Text<26> flag4r;       // 15
    Text<26> exemptr;      // 16
    Text<26> restrictr;    // 17

    // Kept beside them, not written.
    Text<4> extexp;        // days to extend the expiration date
    int16_t iextexp;
    int16_t inewlevel;
    int32_t lcredits;
    int16_t iaddmin;
};

extern AccountChange change;

// The new expiration date of a one-block account change (the lock-out, the test
// drive): days on from the caller's date, or from now when that is none or past.
void extendexpiration(int16_t days);

// Write MODUSER.DAT in the node directory from `change` and the caller's expiredate:
// putmoduser, then reportmoduser.
void writemoduser();
// The file alone, without a word to the caller: written aside as MODUSER.TMP and
// renamed into place. True once MODUSER.DAT is the whole new change (the
// BBS applies it however the door ends from then on); false with the old state left.
bool putmoduser();
// What the caller and the sysop are told of it: the debug listing when it was put in
// place, the error line and the sysop's short message when not.
void reportmoduser(bool placed);
// The caller's line of a change not put in place ("Error opening ... for write"), for a
// road that tells the sysop in a notice of its own.
void sayunplaced();
// The path of MODUSER.DAT in the node directory.
void moduserpath(char (&path)[256]);
