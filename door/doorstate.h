// Door-wide state: the command-line options, the alternate tier, and the flags that the
// redemption steps read and set during the call.
#pragma once

#include <cstdint>

#include "bbs/fixedtext.h"

struct DoorState {
    bool debug;
    bool nolog;
    bool nosysop;
    bool hacker;
    bool byhand;           // BYHAND: no debt recorded in owed.dat, none served
    int16_t altamount;
    Text<7> alttext;
    Text<7> tiertext;
    uint16_t imsguser = 1;
    bool adjusted;
    bool testdriven;
    int16_t idresult;
    Text<7> subid;         // the ID the caller typed last
    int16_t specialdays;   // extra days of the special offer applied in this call
    int16_t option;        // the subscription option picked in this call (from 1); 0: none
    char choice;
};

extern DoorState door;
