// CallData: the one record of call-wide state. The drop file fills the caller, node and
// BBS fields; the terminal routines keep their state here too.
#pragma once

#include <csignal>
#include <cstdint>

#include "bbs/fixedtext.h"

struct CallData {
    // The caller, the node and the BBS, from the drop file.
    Text<25> callername;
    Text<40> bbsname;
    Text<40> sysopname;
    Text<40> chatname;
    Text<127> controldir;
    Text<127> datadir;
    uint8_t nodecount;
    uint8_t thisnode;
    uint16_t secondsleft;
    uint8_t termflags;  // bit 0: ANSI; bit 1: colour
    uint8_t screenrows;
    uint8_t seclevel;   // 90 or more (as a signed 8-bit number) is sysop level
    uint16_t callernum;
    uint8_t commport;
    uint32_t linestatusaddr;
    uint16_t progcount;
    char** prognames;   // entries 0..progcount-1: external programs 1..progcount
    uint32_t expiredate;
    uint16_t yieldflags;
    Text<127> nodepath;  // ends in a directory separator; as long as a directory line
    uint32_t doorstart;
    int nodehandle = -1;  // NODE.DAB, open for the run; -1 when closed
    uint8_t namefieldlen;
    uint16_t dvversion;
    uint8_t defaultnode;

    // Output state.
    uint8_t curattr;
    int8_t linecount;
    uint8_t screencleared;
    char linebuf[512];
    uint16_t linelen;
    uint8_t lineattr;
    volatile std::sig_atomic_t aborted;

    // Key-input state.
    uint8_t keyring[256];
    uint16_t keyring_in;
    uint16_t keyring_out;
    char savedline[4][513];
    uint8_t savedlineattr[4];
    uint8_t saveddepth;
    uint16_t innodemsg;
    uint16_t warnsecs;
    uint16_t timeoutsecs;
    uint8_t hotkeyattr;
    uint8_t menuattr;

    // Line-editor state.
    char wrapcarry[81];

    // Held ends: while a redemption finishes its files, an end asked for by the line or
    // a time limit waits here (see holdends).
    bool holdingends;
    bool endpending;
    int endcode;
    bool ending;  // the door's last words are said ("Time's up.", inactivity): no pauses
};

extern CallData cd;

// True for a caller of sysop level: seclevel of 90 or more, taken as signed 8-bit.
inline bool issysop() { return static_cast<int8_t>(cd.seclevel) >= 90; }

// Read XTRN.DAT and prepare the call; ends the door with exit code 1 on failure.
void loaddropfile();

// Give back the table of program names (a new call in the same process: tests).
void freeprognames();

// The break handler: sets `aborted`, and the door goes on.
void onbreak();
