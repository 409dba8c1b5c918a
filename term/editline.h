// The line editor: one line of typed text with cursor keys, insert mode, deletion of
// bytes and words, an optional input field and default text, key filters, word wrap
// into the next line and, for messages, the entry of ^A attribute codes.
#pragma once

#include <cstdint>

// Mode bits of editline; a caller combines them. The whole word also goes to waitkey,
// which applies the upper-case, digits and letters filters itself.
enum : uint16_t {
    EL_UPPER = 0x0001,      // keys upper-cased
    EL_CAPWORDS = 0x0002,   // capital at the start of each word, lower case elsewhere
    EL_DIGITS = 0x0004,     // only digits and control keys
    EL_WRAP = 0x0008,       // word wrap into cd.wrapcarry at the end of a full line
    EL_MESSAGE = 0x0010,    // Ctrl-A and Ctrl-G put 0x01 and 0x07; CR alone ends the line
    EL_FIELD = 0x0040,      // input field in high white on blue (ANSI only)
    EL_EDIT = 0x0080,       // the caller's buffer holds a default text to edit
    EL_EMPTYQUIT = 0x0100,  // return 0 at once when a key leaves the line empty
    EL_NOCRLF = 0x0200,     // CR ends the line without sending CR or LF
    EL_LETTERS = 0x0400,    // only letters and control keys
};

// Read a line of at most maxlen (1 to 80) bytes into text, which holds maxlen + 1
// bytes. Returns the length of the line, 0 for an empty one.
int16_t editline(char* text, int16_t maxlen, uint16_t mode);

// Draw a line again from the start of its field: the cursor stands at pos, the line is
// len bytes (text padded with spaces). Flags EL_MESSAGE: the ^A codes take effect.
void redrawline(const char* text, int16_t pos, int16_t len, uint16_t flags);

// Keep the valid ^A codes of text and drop every other 0x01 byte, in place. Returns
// the number of 0x01 bytes seen, valid or not.
int16_t stripcodes(char* text);
